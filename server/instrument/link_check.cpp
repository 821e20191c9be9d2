#include "link_check.h"

#include "link_access.h"

namespace varnel::serve {

// The first word lies before every table, so that no reading of the image depends on it.
LinkCheck CheckLinkThroughLibrary() {
  const bool answered = ReadLinkCalibrationWord(0).has_value();
  return {answered, !answered && LinkLost()};
}

}  // namespace varnel::serve

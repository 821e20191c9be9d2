#include "link_check.h"

namespace varnel::serve {

// The first word lies before every table, so that no reading of the image depends on it.
LinkChecker LinkCheckerOn(InstrumentLink &link) {
  return [&link]() -> LinkCheck {
    const bool answered = link.ReadCalibrationWord(0).has_value();
    return {answered, !answered && link.Lost()};
  };
}

}  // namespace varnel::serve

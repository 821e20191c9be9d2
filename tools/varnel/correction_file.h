// correction_file.h - the flatness correction of the --correction option: a text file of
// 'frequency MHz;dB' lines, the dB added to the output at that frequency to make up for a loss
// there (linear in frequency between the lines, held beyond the first and the last).
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "arguments.h"
#include "command.h"
#include "level_correction.h"

namespace varnel::cli {

inline constexpr OptionSpec kCorrectionOption{"correction", true};

/// A flatness table read from a file, and the correction it stands for.
struct CorrectionTable {
  std::vector<double> hz;  // rising
  std::vector<double> db;

  /// The table as the correction rule takes it (on; no offset); none when it has no point.
  sweeplib::LevelCorrection Correction() const;
};

/// The table of the file `path`: a line per point, 'MHZ;DB' (the frequency as the tool reads one,
/// the dB a decimal number, blanks around either allowed); empty lines and lines starting with
/// '#' are skipped. Throws CommandError naming the file, the line and why when the file cannot
/// be read, a line is not such a point, a frequency lies outside the calibrated range or comes
/// twice, or the file holds no point.
CorrectionTable LoadCorrectionFile(const std::string &path);

/// The table of the lines `file` holds, as LoadCorrectionFile reads them; its messages name the
/// file `path`.
CorrectionTable ReadCorrectionLines(std::istream &file, const std::string &path);

/// The table of the --correction option, read now; an empty one when it was not given.
CorrectionTable ReadCorrectionOption(const Arguments &arguments);

}  // namespace varnel::cli

#include "quorvel_dlg_fields.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

#include "instrument_model.h"
#include "quorvel_dlg.h"
#include "resource.h"

namespace {

using platform::ControlKind;
using platform::ControlTemplate;
using platform::DialogRect;
using platform::IDC_STATIC;

// Where a field is kept between runs; a null section: it is not kept.
struct Stored {
  const char *section = nullptr;
  const char *key = nullptr;
  const char *fallback = nullptr;
};

// One control of the main window. An edit field has its label to its left, from `labelX` to one
// unit before the field, and its unit (if any) three units to its right, both on its line.
struct Field {
  int id;
  ControlKind kind;
  const char *text;  // an edit field's label, a button's caption
  const char *unit;  // an edit field's unit, "" for none
  DialogRect rect;
  int labelX;
  bool readOnly;
  std::optional<FieldMember> member;  // none for a button that holds no value
  Stored stored;
};

constexpr Field Edit(int id, const char *label, const char *unit, DialogRect rect, int labelX,
                     FieldMember member, Stored stored = {}) {
  return {id, ControlKind::Edit, label, unit, rect, labelX, false, member, stored};
}

// A read-only edit field: the window writes it, the user only reads it.
constexpr Field Shown(int id, const char *label, const char *unit, DialogRect rect, int labelX,
                      QString CQuorvelDlg::*member) {
  return {id, ControlKind::Edit, label, unit, rect, labelX, true, member, {}};
}

constexpr Field StartButton(int id, DialogRect rect, int CQuorvelDlg::*member) {
  return {id, ControlKind::PushLikeCheckBox, "Start", "", rect, 0, false, member, {}};
}

constexpr Field LoopBox(int id, DialogRect rect, int CQuorvelDlg::*member, Stored stored) {
  return {id, ControlKind::CheckBox, "Loop", "", rect, 0, false, member, stored};
}

constexpr Field Button(int id, const char *caption, DialogRect rect) {
  return {id, ControlKind::PushButton, caption, "", rect, 0, false, std::nullopt, {}};
}

using D = CQuorvelDlg;

// A whole number as a field's text gives it ("500", "-10"), made when the program is compiled.
constexpr std::array<char, 21> WholeText(std::int64_t value) {
  std::array<char, 21> reversed{};
  std::size_t length = 0;
  const auto bits = static_cast<std::uint64_t>(value);
  std::uint64_t magnitude = value < 0 ? 0 - bits : bits;
  do {
    reversed[length++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) reversed[length++] = '-';
  std::array<char, 21> text{};
  for (std::size_t i = 0; i < length; ++i) text[i] = reversed[length - 1 - i];
  return text;
}

// The single tone's fields start from the instrument model's default tone, in the fields' units.
constexpr std::int64_t kHzPerMhz = 1'000'000;
constexpr varnel::ModelTone kDefaultTone = varnel::InstrumentInUse().defaultTone;
static_assert(kDefaultTone.hz % kHzPerMhz == 0, "the field shows the default in whole MHz");
constexpr auto kDefaultFrequencyText = WholeText(kDefaultTone.hz / kHzPerMhz);
constexpr auto kDefaultAmplitudeText = WholeText(kDefaultTone.dbm);

// The controls in the order of the field exchange, which every read and write follows (the
// buttons that hold no value take no part in it). Positions in dialog units: x, y, width, height.
constexpr Field kFields[] = {
    Edit(IDC_SINGLETONE_FREQUENCY, "Frequency:", "MHz", {61, 22, 47, 14}, 14,
         &D::m_strSingletoneFrequency, {"Singletone", "Frequency", kDefaultFrequencyText.data()}),
    Edit(IDC_SINGLETONE_AMPLITUDE, "Amplitude:", "dBm", {61, 38, 47, 14}, 14,
         &D::m_strSingletoneAmplitude, {"Singletone", "Amplitude", kDefaultAmplitudeText.data()}),
    Button(IDC_SINGLETONE_APPLY, "Apply", {19, 60, 112, 17}),

    Edit(IDC_FREQSWEEP_START_FREQUENCY, "Start frequency:", "MHz", {69, 109, 47, 14}, 13,
         &D::m_strFreqsweepStartFrequency, {"Frequency sweep", "Start Frequency", "0.00001"}),
    Edit(IDC_FREQSWEEP_STOP_FREQUENCY, "Stop frequency:", "MHz", {69, 127, 47, 14}, 13,
         &D::m_strFreqsweepStopFrequency, {"Frequency sweep", "Stop Frequency", "4400"}),
    Edit(IDC_FREQSWEEP_STEP_FREQUENCY, "Step frequency:", "MHz", {69, 144, 47, 14}, 13,
         &D::m_strFreqsweepStepFrequency, {"Frequency sweep", "Step Frequency", "0.000001"}),
    Edit(IDC_FREQSWEEP_STEP_TIME, "Step time:", "ms", {70, 161, 47, 14}, 13,
         &D::m_nFreqsweepStepTime, {"Frequency sweep", "Step Time", "100"}),
    Edit(IDC_FREQSWEEP_AMPLITUDE, "Amplitude:", "dBm", {70, 178, 47, 14}, 13,
         &D::m_strFreqsweepAmplitude, {"Frequency sweep", "Amplitude", "-10"}),
    StartButton(IDC_FREQSWEEP_START, {153, 157, 59, 21}, &D::m_bFreqsweepStart),
    LoopBox(IDC_FREQSWEEP_LOOP, {153, 180, 31, 10}, &D::m_bFreqsweepLoop,
            {"Frequency sweep", "Loop", "0"}),
    Shown(IDC_CURRENT_FREQUENCY, "Current frequency:", "MHz", {371, 7, 47, 14}, 298,
          &D::m_strCurrentFrequency),

    Edit(IDC_AMPLSWEEP_START_AMPLITUDE, "Start amplitude:", "dBm", {288, 109, 47, 14}, 232,
         &D::m_strAmplsweepStartAmplitude, {"Amplitude sweep", "Start Amplitude", "-30"}),
    Edit(IDC_AMPLSWEEP_STOP_AMPLITUDE, "Stop amplitude:", "dBm", {288, 127, 47, 14}, 232,
         &D::m_strAmplsweepStopAmplitude, {"Amplitude sweep", "Stop Amplitude", "-10"}),
    Edit(IDC_AMPLSWEEP_STEP_AMPLITUDE, "Step amplitude:", "dBm", {288, 144, 47, 14}, 232,
         &D::m_strAmplsweepStepAmplitude, {"Amplitude sweep", "Step Amplitude", "1"}),
    Edit(IDC_AMPLSWEEP_STEP_TIME, "Step time:", "ms", {288, 161, 47, 14}, 232,
         &D::m_nAmplsweepStepTime, {"Amplitude sweep", "Step Time", "1000"}),
    Edit(IDC_AMPLSWEEP_FREQUENCY, "Frequency:", "MHz", {288, 178, 47, 14}, 232,
         &D::m_strAmplsweepFrequency, {"Amplitude sweep", "Frequency", "500"}),
    StartButton(IDC_AMPLSWEEP_START, {371, 157, 59, 21}, &D::m_bAmplsweepStart),
    LoopBox(IDC_AMPLSWEEP_LOOP, {371, 180, 31, 10}, &D::m_bAmplsweepLoop,
            {"Amplitude sweep", "Loop", "0"}),
    Shown(IDC_CURRENT_AMPLITUDE, "Current amplitude:", "dBm", {371, 23, 47, 14}, 298,
          &D::m_strCurrentAmplitude),

    Shown(IDC_FILESWEEP_FILE_NAME, "File name:", "", {70, 215, 75, 14}, 13, &D::m_strFileName),
    Edit(IDC_FILESWEEP_STEP_TIME, "Step time:", "ms", {70, 233, 47, 14}, 13,
         &D::m_nFilesweepStepTime, {"File sweep", "Step Time", "1000"}),
    LoopBox(IDC_FILESWEEP_LOOP, {208, 238, 31, 10}, &D::m_bFilesweepLoop,
            {"File sweep", "Loop", "0"}),
    StartButton(IDC_FILESWEEP_START, {208, 215, 59, 21}, &D::m_bFilesweepStart),
    Button(IDC_FILESWEEP_OPEN, "Open...", {148, 215, 50, 14}),
};

// The order Tab moves in, which is also the order of the controls in the dialog template.
constexpr int kFocusOrder[] = {
    IDC_SINGLETONE_APPLY,         IDC_SINGLETONE_FREQUENCY,
    IDC_SINGLETONE_AMPLITUDE,     IDC_FREQSWEEP_START_FREQUENCY,
    IDC_FREQSWEEP_START,          IDC_FREQSWEEP_LOOP,
    IDC_FREQSWEEP_STEP_FREQUENCY, IDC_FREQSWEEP_STOP_FREQUENCY,
    IDC_FREQSWEEP_STEP_TIME,      IDC_FREQSWEEP_AMPLITUDE,
    IDC_CURRENT_FREQUENCY,        IDC_AMPLSWEEP_START_AMPLITUDE,
    IDC_AMPLSWEEP_START,          IDC_AMPLSWEEP_LOOP,
    IDC_AMPLSWEEP_STEP_AMPLITUDE, IDC_AMPLSWEEP_STOP_AMPLITUDE,
    IDC_AMPLSWEEP_STEP_TIME,      IDC_AMPLSWEEP_FREQUENCY,
    IDC_CURRENT_AMPLITUDE,        IDC_FILESWEEP_FILE_NAME,
    IDC_FILESWEEP_START,          IDC_FILESWEEP_LOOP,
    IDC_FILESWEEP_STEP_TIME,      IDC_FILESWEEP_OPEN,
};

constexpr const Field *FieldById(int id) {
  for (const Field &field : kFields) {
    if (field.id == id) return &field;
  }
  return nullptr;
}

// Every control takes one place in the focus order: a control added to the table without one
// (or named there twice) stops the build instead of dropping out of the window.
constexpr bool FocusOrderNamesEachFieldOnce() {
  if (std::size(kFocusOrder) != std::size(kFields)) return false;
  for (const Field &field : kFields) {
    if (std::ranges::count(kFocusOrder, field.id) != 1) return false;
  }
  return true;
}
static_assert(FocusOrderNamesEachFieldOnce());

constexpr ControlTemplate kGroupBoxes[] = {
    {IDC_STATIC, ControlKind::GroupBox, "Singletone", {7, 7, 144, 79}},
    {IDC_STATIC, ControlKind::GroupBox, "Frequency sweep", {7, 92, 212, 109}},
    {IDC_STATIC, ControlKind::GroupBox, "Amplitude sweep", {226, 92, 212, 109}},
    {IDC_STATIC, ControlKind::GroupBox, "File sweep", {7, 205, 274, 54}},
};

// Labels and units stand level with the text inside their edit field.
constexpr int kTextInset = 3;
constexpr int kTextHeight = 8;
constexpr int kLabelGap = 1;
constexpr int kUnitGap = 3;
constexpr int kUnitWidth = 20;

void AddControls(const Field &field, std::vector<ControlTemplate> &controls) {
  if (field.kind != ControlKind::Edit) {
    controls.push_back({field.id, field.kind, field.text, field.rect});
    return;
  }
  const DialogRect &at = field.rect;
  const int textY = at.y + kTextInset;
  const int labelWidth = at.x - kLabelGap - field.labelX;
  controls.push_back({IDC_STATIC,
                      ControlKind::Static,
                      field.text,
                      {field.labelX, textY, labelWidth, kTextHeight}});
  controls.push_back({field.id, ControlKind::Edit, "", at, field.readOnly});
  if (*field.unit == '\0') return;
  const int unitX = at.x + at.width + kUnitGap;
  controls.push_back(
      {IDC_STATIC, ControlKind::Static, field.unit, {unitX, textY, kUnitWidth, kTextHeight}});
}

std::vector<ControlTemplate> TemplateControls() {
  std::vector<ControlTemplate> controls(std::begin(kGroupBoxes), std::end(kGroupBoxes));
  for (int id : kFocusOrder) AddControls(*FieldById(id), controls);
  return controls;
}

/** The fields that hold a value, in the exchange order. */
std::vector<const Field *> ExchangedFields() {
  std::vector<const Field *> fields;
  for (const Field &field : kFields) {
    if (field.member) fields.push_back(&field);
  }
  return fields;
}

platform::ExchangeEntry<CQuorvelDlg> ExchangeEntryOf(const Field &field) {
  return std::visit(
      [&](auto member) -> platform::ExchangeEntry<CQuorvelDlg> {
        using Member = decltype(member);
        if constexpr (std::is_same_v<Member, QString CQuorvelDlg::*>)
          return platform::TextEntry<CQuorvelDlg>{field.id, member};
        else if constexpr (std::is_same_v<Member, uint32_t CQuorvelDlg::*>)
          return platform::UnsignedEntry<CQuorvelDlg>{field.id, member};
        else
          return platform::CheckEntry<CQuorvelDlg>{field.id, member};
      },
      *field.member);
}

// A stored field by its label and the group it stands in, which its section is named after.
QString FieldName(const Field &field) {
  QString label = QString::fromUtf8(field.text);
  if (label.endsWith(u':')) label.chop(1);
  return QStringLiteral("%1 (%2)").arg(label, QString::fromUtf8(field.stored.section));
}

}  // namespace

const platform::DialogTemplate &QuorvelDialogTemplate() {
  static const std::vector<ControlTemplate> controls = TemplateControls();
  static const platform::DialogTemplate dialog = {
      .title = "Quorvel",
      .rect = {0, 0, 445, 266},
      .fontPointSize = 8,
      .mainWindow = true,
      .controls = controls,
  };
  return dialog;
}

std::span<const platform::ExchangeEntry<CQuorvelDlg>> QuorvelExchangeOrder() {
  static const std::vector<platform::ExchangeEntry<CQuorvelDlg>> order = [] {
    std::vector<platform::ExchangeEntry<CQuorvelDlg>> entries;
    for (const Field *field : ExchangedFields()) entries.push_back(ExchangeEntryOf(*field));
    return entries;
  }();
  return order;
}

std::span<const StoredSetting> QuorvelStoredSettings() {
  static const std::vector<StoredSetting> settings = [] {
    std::vector<StoredSetting> stored;
    for (const Field *field : ExchangedFields()) {
      const Stored &at = field->stored;
      if (at.section != nullptr)
        stored.push_back(
            {at.section, at.key, at.fallback, *field->member, field->id, FieldName(*field)});
    }
    return stored;
  }();
  return settings;
}

// The extraction run: "Unzip to the chosen directory" on Form1. Every entry of
// the archive named in the main window's status box is extracted, one request
// per entry, into the destination shown in Text1.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "common/failure.h"
#include "common/path_text.h"
#include "engine/io/stop_flag.h"
#include "extract/form1.h"
#include "main_window/tesk_form.h"
#include "ui/busy_request.h"
#include "ui/dialogs.h"

namespace extract {

namespace {

// The count request reports an unreadable archive through its result code;
// without this the walk would run over nothing and report success. The
// engine's reason goes with it.
common::Failure UnreadableArchive(int result_code, const std::string& archive, const std::string& reason) {
  const int number = result_code > 0 ? result_code : common::kNotAnArchive;
  if (archive.empty()) return common::Failure(number, "No archive is open to extract");
  return common::Failure(number, "The archive " + archive + " cannot be read" + (reason.empty() ? "" : ". " + reason));
}

// Asked by the engine when an entry is encrypted and no password it holds
// opens it: a modal, masked box naming the entry, saying so when the last
// password typed was wrong. Cancel gives nothing. The password goes to the
// engine as the box's Secret, never through a copy.
std::optional<engine::Secret> AskPassword(const std::string& entry, bool again) {
  return ui::MaskedInputBox(QString::fromStdString(std::string(again ? "The last password was wrong.\n" : "") +
                                                   "The entry \"" + common::ToBackslashes(entry) +
                                                   "\" is encrypted.\nEnter its password:"),
                            "Password");
}

std::string Entries(std::int64_t n) { return engine::Grouped(n) + (n == 1 ? " entry" : " entries"); }

// The run's one box for the user's own stop; a stop is no failure.
QString StoppedText(std::int64_t extracted, std::int64_t count, std::int64_t skipped) {
  std::string text = "The extraction was stopped. ";
  if (count < 0) {
    text += "No entry was extracted.";
  } else {
    text += engine::Grouped(extracted) + " of " + Entries(count) + (count == 1 ? " was" : " were") + " extracted.";
  }
  if (skipped > 0) text += " " + Entries(skipped) + " could not be extracted.";
  return QString::fromStdString(text);
}

// The entries a walk skipped, as the failure that ends it: how many of how
// many, the first few names, and the first one's own reason.
class SkippedEntries {
 public:
  void Add(const std::string& name, const common::Failure& failure) {
    if (names_.empty()) first_ = failure;
    // Escaped: a name's direction overrides must not turn the message around.
    if (names_.size() < kNamed) names_.push_back(common::ControlsEscaped(name));
    damaged_only_ = damaged_only_ && (failure.number() == common::kBadEntryData ||
                                      failure.number() == common::kDamagedArchive);
    ++count_;
  }
  std::int64_t count() const { return count_; }

  common::Failure Failure(std::int64_t of) const {
    std::string text = engine::Grouped(count_) + " of " + Entries(of) + " " +
                       (damaged_only_ ? (count_ == 1 ? "is damaged and was" : "are damaged and were")
                                      : (count_ == 1 ? "could not be read and was" : "could not be read and were")) +
                       " not extracted: ";
    for (std::size_t i = 0; i < names_.size(); ++i) text += (i ? ", " : "") + names_[i];
    if (count_ > static_cast<std::int64_t>(names_.size())) {
      text += " and " + engine::Grouped(count_ - static_cast<std::int64_t>(names_.size())) + " more";
    }
    return common::Failure(first_.number(), text + ". " + first_.description());
  }

 private:
  static constexpr std::size_t kNamed = 5;
  std::vector<std::string> names_;
  common::Failure first_{0, ""};
  std::int64_t count_ = 0;
  bool damaged_only_ = true;
};

// The user stopped the run: the stop button, Escape, a close, or Cancel in the password box.
struct StoppedRun {};

}  // namespace

void Form1::Command1_Click() {
  if (ui::BusyRequests::Running()) return;
  int number = 0;
  std::string description;
  std::int64_t count = -1;  // not counted yet
  std::int64_t extracted = 0;
  SkippedEntries skipped;
  try {
    SetMousePointer(ui::kHourglass);
    const std::string archive = main_window::TeskForm::Get().Text1().text().toStdString();
    const std::string destination = common::StripTrailingBackslash(text1_->text().toStdString());

    // The box is for typing: the normal pointer while it shows. The engine
    // asks from the thread running its request; the box belongs on this one.
    // Cancel in it stops the run, as the stop button does.
    unzipctrl_.setPasswordPrompt([this](const std::string& entry, bool again) {
      return ui::RunOnGuiThread([&] {
        SetMousePointer(ui::kNormalPointer);
        std::optional<engine::Secret> password = AskPassword(entry, again);
        SetMousePointer(ui::kHourglass);
        if (!password) stop_ = true;
        return password;
      });
    });
    {
      // However the run ends, the engine lets go of the archive, the
      // destination and its threads: a USB stick can be unmounted after it.
      struct EndRun {
        engine::UnzipControl& control;
        ~EndRun() { control.endRun(); }
      } end_run{unzipctrl_};
      // The count and the extractions run off this thread, so the windows keep drawing.
      ui::BusyRequests busy(*this);
      busy.ReportProgressOf(unzipctrl_);
      stop_ = false;
      busy.StopOn(stop_, {command2_});
      unzipctrl_.setArchivePath(archive);
      try {
        // A damaged archive's recovery is long: Cancel stops it too.
        busy.Run([this] { unzipctrl_.setRequest(engine::kUnzipCount); });
      } catch (const common::Failure& failure) {
        if (failure.number() == common::kStopped) throw StoppedRun{};
        throw;
      }
      if (unzipctrl_.resultCode() != 0) {
        throw UnreadableArchive(unzipctrl_.resultCode(), archive, unzipctrl_.resultText());
      }
      // 64 bits: archives of 32,767 entries and more extract in full.
      count = unzipctrl_.entryCount();
      for (std::int64_t index = 1; index <= count; ++index) {
        // Between entries the run stops by itself; inside one, the engine does.
        if (stop_) throw StoppedRun{};
        // The walk's step is in memory; only the extraction itself is long.
        unzipctrl_.setRequest(engine::kUnzipNext);
        const std::string stored = unzipctrl_.entryName();
        const std::string name = common::ToBackslashes(stored);
        unzipctrl_.setEntrySpec(common::Quoted(name));
        unzipctrl_.setOverwrite(true);
        unzipctrl_.setTargetDir(common::Quoted(destination));
        // Read afresh for every entry: the box may change while the run goes on.
        unzipctrl_.setDropPaths(check1_->checkState() == Qt::Checked);
        // The entry's size tells a quick extraction from a long one.
        const auto size = static_cast<std::uint64_t>(std::max<std::int64_t>(unzipctrl_.plainSize(), 0));
        try {
          busy.Run([this] { unzipctrl_.setRequest(engine::kUnzipExtract); }, size);
          ++extracted;
        } catch (const common::Failure& failure) {
          if (failure.number() == common::kStopped || stop_) throw StoppedRun{};
          // A damaged or unreadable entry leaves nothing under its name; the
          // intact ones after it are still wanted.
          if (!engine::FailsOneEntry(failure.number())) throw;
          skipped.Add(stored, failure);
        }
      }
      if (skipped.count() > 0) throw skipped.Failure(count);
    }

    SetMousePointer(ui::kNormalPointer);
    Hide();
    main_window::TeskForm& main = main_window::TeskForm::Get();
    main.Show();
    main.SetFocus();
    ui::MsgBox("Extraction complete", ui::Buttons::kOkOnly, "Attention!");
    return;
  } catch (const StoppedRun&) {
    number = common::kStopped;
  } catch (const common::Failure& failure) {
    number = failure.number();
    description = failure.description();
  } catch (const std::exception& error) {
    number = common::kInternalError;
    description = error.what();
  }
  SetMousePointer(ui::kNormalPointer);
  // The user's own stop: what was done, in one box. Entries extracted stay.
  if (number == common::kStopped) {
    ui::MsgBox(StoppedText(extracted, count, skipped.count()), ui::Buttons::kOkOnly, "Attention!");
    return;
  }
  // The trap: entries already extracted stay; the window stays up.
  ui::MsgBox("Error : An error has occurred.", ui::Buttons::kOkOnly, "Attention!");
  ui::MsgBox(QString::fromStdString("Error : " + std::to_string(number) + " : " + description));
}

}  // namespace extract

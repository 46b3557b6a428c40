// The extraction run: "Unzip to the chosen directory" on Form1. Every entry of
// the archive named in the main window's status box is extracted, one request
// per entry, into the destination shown in Text1.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "common/failure.h"
#include "common/path_text.h"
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
// opens it: a modal, masked box naming the entry. Cancel gives nothing,
// which fails the entry and so ends the run in its trap. The password goes
// to the engine as the box's Secret, never through a copy.
std::optional<engine::Secret> AskPassword(const std::string& entry) {
  return ui::MaskedInputBox(QString::fromStdString("The entry \"" + common::ToBackslashes(entry) +
                                                   "\" is encrypted.\nEnter its password:"),
                            "Password");
}

// 100000 → "100,000".
std::string WithThousands(std::int64_t value) {
  std::string digits = std::to_string(value);
  for (std::ptrdiff_t at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<std::size_t>(at), ",");
  }
  return digits;
}

common::Failure Stopped(std::int64_t done, std::int64_t count) {
  return common::Failure(common::kStopped, "The extraction was stopped by the user. Stopped after " +
                                               WithThousands(done) + " of " + WithThousands(count) + " entries.");
}

common::Failure StoppedReading() {
  return common::Failure(common::kStopped,
                         "The extraction was stopped by the user while the archive was being read. "
                         "No entry was extracted.");
}

}  // namespace

void Form1::Command1_Click() {
  if (ui::BusyRequests::Running()) return;
  int number = 0;
  std::string description;
  try {
    SetMousePointer(ui::kHourglass);
    const std::string archive = main_window::TeskForm::Get().Text1().text().toStdString();
    const std::string destination = common::StripTrailingBackslash(text1_->text().toStdString());

    // The box is for typing: the normal pointer while it shows. The engine
    // asks from the thread running its request; the box belongs on this one.
    unzipctrl_.setPasswordPrompt([this](const std::string& entry) {
      return ui::RunOnGuiThread([&] {
        SetMousePointer(ui::kNormalPointer);
        std::optional<engine::Secret> password = AskPassword(entry);
        SetMousePointer(ui::kHourglass);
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
        if (failure.number() == common::kStopped) throw StoppedReading();
        throw;
      }
      if (unzipctrl_.resultCode() != 0) {
        throw UnreadableArchive(unzipctrl_.resultCode(), archive, unzipctrl_.resultText());
      }
      // 64 bits: archives of 32,767 entries and more extract in full.
      const std::int64_t count = unzipctrl_.entryCount();
      for (std::int64_t index = 1; index <= count; ++index) {
        // Between entries the run stops by itself; inside one, the engine does.
        if (stop_) throw Stopped(index - 1, count);
        // The walk's step is in memory; only the extraction itself is long.
        unzipctrl_.setRequest(engine::kUnzipNext);
        const std::string name = common::ToBackslashes(unzipctrl_.entryName());
        unzipctrl_.setEntrySpec(common::Quoted(name));
        unzipctrl_.setOverwrite(true);
        unzipctrl_.setTargetDir(common::Quoted(destination));
        // Read afresh for every entry: the box may change while the run goes on.
        unzipctrl_.setDropPaths(check1_->checkState() == Qt::Checked);
        // The entry's size tells a quick extraction from a long one.
        const auto size = static_cast<std::uint64_t>(std::max<std::int64_t>(unzipctrl_.plainSize(), 0));
        try {
          busy.Run([this] { unzipctrl_.setRequest(engine::kUnzipExtract); }, size);
        } catch (const common::Failure& failure) {
          if (failure.number() == common::kStopped) throw Stopped(index - 1, count);
          throw;
        }
      }
    }

    SetMousePointer(ui::kNormalPointer);
    Hide();
    main_window::TeskForm& main = main_window::TeskForm::Get();
    main.Show();
    main.SetFocus();
    ui::MsgBox("Extraction complete", ui::Buttons::kOkOnly, "Attention!");
    return;
  } catch (const common::Failure& failure) {
    number = failure.number();
    description = failure.description();
  } catch (const std::exception& error) {
    number = common::kInternalError;
    description = error.what();
  }
  // The trap: entries already extracted stay; the window stays up.
  SetMousePointer(ui::kNormalPointer);
  ui::MsgBox("Error : An error has occurred.", ui::Buttons::kOkOnly, "Attention!");
  ui::MsgBox(QString::fromStdString("Error : " + std::to_string(number) + " : " + description));
}

}  // namespace extract

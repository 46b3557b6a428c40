#pragma once
// Engine requests that leave the windows alive. A handler's request runs on a
// worker thread while the GUI thread goes on repainting and answering the
// window manager. User input is not handled meanwhile: clicks, keys and
// closes made during the work are held, and go back to the window system's
// queue, in the order they were made, when the last BusyRequests goes. So the
// handler's own steps keep their order and a click made during the work runs
// once the handler has returned; a modal box the handler shows first takes
// that input as the window system gives it (a click on a window the box
// disables is dropped). A modal box shown during a request (the password box)
// takes the user's input itself, and refuses clicks on other windows.
// A request that fails throws here, on the GUI thread, exactly what it threw
// on the worker.
//
//   ui::BusyRequests busy(*this);          // for the handler's engine work
//   busy.ReportProgressOf(unzipctrl_);
//   busy.Run([&] { unzipctrl_.setRequest(engine::kUnzipExtract); });
//
// Long work the user may stop names its stop flag and buttons (StopOn).
//
// Once a handler's requests have gone on for about a second, its window's
// title carries the share of bytes done ("Choose a directory to UNZIP to: 45%")
// and, where a session bus exists, so does the program's launcher entry
// (launcher_entry.h). Both are put back when the BusyRequests goes.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/io/progress.h"

class QWidget;

namespace ui {

class Window;

class BusyRequests {
 public:
  // Whether a handler's long work is under way. A long handler that finds
  // one returns at once: input that slipped past the hold (a release whose
  // press a modal box took) must not start a second run inside the first.
  static bool Running();

  // `window` is the one whose title shows the progress.
  explicit BusyRequests(Window& window);
  // Puts the title and the launcher entry back and ends the worker.
  ~BusyRequests();
  BusyRequests(const BusyRequests&) = delete;
  BusyRequests& operator=(const BusyRequests&) = delete;

  // Runs `request` to its end, then returns or throws what it threw. The
  // windows are served whenever a request, or the handler between requests,
  // has held them for more than a couple of frames.
  //
  // `expected_bytes` is what the request should read or write, when the
  // caller knows. A small one (a walk of small entries) runs right here, as
  // long as the small ones before it were quick: handing each over to the
  // worker would cost more than the work. Called while another request is
  // being waited for (from a timer, say), a request also runs right here.
  void Run(const std::function<void()>& request, std::uint64_t expected_bytes = kUnknownSize);
  static constexpr std::uint64_t kUnknownSize = ~std::uint64_t{0};

  // Makes the work stoppable: while a request runs, a click on one of
  // `buttons`, Escape in the window, or the window's close sets `stop`
  // instead of waiting; so do the main window's Exit and its close, and the
  // program then ends once the requests have stopped (program.h). The engine
  // control reading `stop` ends its request with common::kStopped.
  void StopOn(std::atomic<bool>& stop, std::vector<const QWidget*> buttons);

  // The engine's progress hook for this handler: cheap, callable from any thread.
  engine::ProgressHook ProgressHook() const;

  // Installs ProgressHook() on an engine control (anything with
  // setProgress(engine::ProgressHook)), and takes it off again when this goes.
  template <class Control>
  void ReportProgressOf(Control& control) {
    control.setProgress(ProgressHook());
    release_hooks_.push_back([&control] { control.setProgress({}); });
  }

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::vector<std::function<void()>> release_hooks_;
};

namespace internal {
bool OnGuiThread();
// Runs `call` on the GUI thread and waits for it to end.
void CallOnGuiThread(const std::function<void()>& call);
}  // namespace internal

// Runs `f` on the GUI thread and gives back its result, or throws what it
// threw. On the GUI thread (or with no application) it is a plain call. From
// another thread, a request run by BusyRequests for example, it waits until
// the GUI thread has run `f`; that thread must be running an event loop, as
// it is while BusyRequests::Run waits, or this never returns. A modal box
// shown by `f` works as anywhere else: its own loop takes the user's input.
//
//   std::optional<std::string> password = ui::RunOnGuiThread([&] { return Ask(name); });
template <class F>
auto RunOnGuiThread(F f) -> std::invoke_result_t<F&> {
  using Result = std::invoke_result_t<F&>;
  if (internal::OnGuiThread()) return f();
  std::exception_ptr error;
  if constexpr (std::is_void_v<Result>) {
    internal::CallOnGuiThread([&] {
      try {
        f();
      } catch (...) {
        error = std::current_exception();
      }
    });
    if (error) std::rethrow_exception(error);
  } else {
    std::optional<Result> result;
    internal::CallOnGuiThread([&] {
      try {
        result.emplace(f());
      } catch (...) {
        error = std::current_exception();
      }
    });
    if (error) std::rethrow_exception(error);
    return std::move(*result);
  }
}

}  // namespace ui

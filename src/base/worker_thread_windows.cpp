/*
 * Wraps function so that the new thread sets its x87 control word first.
 */
#include <utility>

#include "base/worker_thread.h"
#include "base/x87.h"

namespace base {

std::thread start_worker_thread(std::function<void()> function) {
  return std::thread([function = std::move(function)] {
    x87::set_control_word();
    function();
  });
}

}  // namespace base

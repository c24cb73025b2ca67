#include "platform/GuiDispatcher.h"

#include <atomic>

namespace norvia {
namespace {

class DirectDispatcher final : public GuiDispatcher {
 public:
  void RunOnGui(const std::function<void()>& call) override { call(); }
  void ProcessEvents() override {}
};

DirectDispatcher direct_dispatcher;
std::atomic<GuiDispatcher*> default_dispatcher{&direct_dispatcher};

}  // namespace

GuiDispatcher& DefaultGuiDispatcher() { return *default_dispatcher.load(); }

void SetDefaultGuiDispatcher(GuiDispatcher* dispatcher) {
  default_dispatcher.store(dispatcher ? dispatcher : &direct_dispatcher);
}

}  // namespace norvia

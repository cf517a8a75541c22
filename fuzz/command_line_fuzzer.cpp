// The console's lines are what a person (or a script driving the app) types: each line of the
// input goes through console::Execute with the real commands of the console and UIKit, as the
// console's reader does, while this thread runs the main loop that the commands post to.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "platform/console/Console.h"
#include "platform/foundation/MainLoop.h"
#include "platform/uikit/UIKit.h"

namespace {

// Puts what the system delivers on screen, so that `views` prints text that came from the
// input (any bytes, valid UTF-8 or not) and the delegate's side of each delivery runs too.
class EchoingDelegate : public UIResponder,
                        public UIApplicationDelegate,
                        public UIApplicationDelegate::OpeningURLs,
                        public UIApplicationDelegate::ContinuingUserActivities {
 public:
  explicit EchoingDelegate(std::shared_ptr<UILabel> label) : label_(std::move(label)) {}

  bool application(const std::shared_ptr<UIApplication>&, const std::shared_ptr<NSURL>& url,
                   const std::shared_ptr<NSDictionary>&) override {
    label_->setText(url->absoluteString());
    return url->host().empty();
  }

  bool application(const std::shared_ptr<UIApplication>&,
                   const std::shared_ptr<NSUserActivity>& activity,
                   const UIApplicationRestorationHandler& restorationHandler) override {
    label_->setText(activity->activityType() + " " + activity->webpageURL()->path());
    restorationHandler(NSArray::array());
    return activity->activityType() == NSUserActivityTypeBrowsingWeb;
  }

 private:
  std::shared_ptr<UILabel> label_;
};

// Split as the console's reader splits: at each newline, with a last line that lacks one still
// counting when it is not empty.
std::vector<std::string> Lines(const char* data, std::size_t size) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      lines.push_back(std::move(line));
      line.clear();
    } else {
      line.push_back(data[i]);
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

// What an error line may quote of a line: no byte that a terminal acts on (C0, DEL, the C1
// controls in UTF-8), and nothing that escaping again would change (so no byte that is not
// UTF-8 either).
void CheckEscaped(const std::string& line) {
  std::string escaped = console::Escaped(line);
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    auto byte = static_cast<unsigned char>(escaped[i]);
    FUZZ_CHECK(byte >= 0x20 && byte != 0x7F);
    if (byte == 0xC2 && i + 1 < escaped.size()) {
      FUZZ_CHECK(static_cast<unsigned char>(escaped[i + 1]) >= 0xA0);
    }
  }
  FUZZ_CHECK(console::Escaped(escaped) == escaped);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Kept for the whole run: the application holds its windows only weakly.
  static auto* window = new std::shared_ptr<UIWindow>;
  auto application = UIApplication::MakeShared();
  auto label = UILabel::initWithText("ready");
  application->setDelegate(std::make_shared<EchoingDelegate>(label));
  *window = UIWindow::initWithFrame(CGRectMake(0, 0, 390, 844));
  auto controller = UIViewController::New();
  auto content = UIView::initWithFrame(CGRectZero);
  content->addSubview(label);
  controller->setView(content);
  (*window)->setRootViewController(controller);
  (*window)->makeKeyAndVisible();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> lines = Lines(reinterpret_cast<const char*>(data), size);
  for (const std::string& line : lines) CheckEscaped(line);
  std::thread reader;
  // Started from inside the loop: until Run starts again, the loop still refuses PostAndWait
  // as it did when the previous input quit it, which would read as this input's quit.
  MainLoop::Get().Post([&] {
    reader = std::thread([&lines] {
      for (const std::string& line : lines) {
        console::Execute(line);
        // A `quit` stops the real reader through a flag of the console's own; from here it
        // shows as the main loop no longer taking work. Nothing else ends the loop.
        if (!MainLoop::Get().PostAndWait([] {})) return;
      }
      console::Execute("quit 0");
    });
  });
  // Every input ends in a quit, its own or the reader's at end of input, so this returns.
  MainLoop::Get().Run();
  reader.join();
  return 0;
}

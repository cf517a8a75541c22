// The cloud-services SDK's analytics engine: one per configured app. Main thread.
#pragma once

#include <memory>

#include "platform/firebase/Delivery.h"
#include "platform/foundation/Foundation.h"

namespace firebase {

class Analytics : public NSObject {
 public:
  // Hands a deferred deep link (one the person followed before the app was installed) to the
  // app by calling the delegate's open-URL callback itself, with `info` (how the link was
  // matched, e.g. {"match_type": "unique"}) as the options. The link has nowhere else to go
  // whatever the delegate answers; the answer goes to `*answer` (when given) for the record.
  static Delivery DeliverDeferredDeepLink(const std::shared_ptr<NSURL>& link,
                                          const std::shared_ptr<NSDictionary>& info,
                                          bool* answer = nullptr);

  // The last link that reached the delegate (an opened URL, or a web-browsing activity's
  // webpage), as the delegate proxy saw it; null when none has. Kept for attributing later
  // events to the campaign that brought the person in.
  std::shared_ptr<NSURL> LastDeepLink() const { return last_deep_link_; }
  void NoteDeepLink(std::shared_ptr<NSURL> link) { last_deep_link_ = std::move(link); }

 private:
  std::shared_ptr<NSURL> last_deep_link_;
};

}  // namespace firebase

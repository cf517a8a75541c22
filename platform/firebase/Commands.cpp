// The console's stand-ins for the SDK's servers: a push message and a deferred deep link
// arriving for the app.
#include "platform/console/Console.h"
#include "platform/firebase/Analytics.h"
#include "platform/firebase/Messaging.h"
#include "platform/uikit/ConsoleDelivery.h"

namespace firebase {
namespace {

// Registers the console command push, whose handler builds a message payload and hands it to
// Messaging.
const console::CommandRegistration kPush{
    {"push", "push URL", "a push message carrying the link URL reaches the cloud-services SDK",
     [](const std::vector<std::string>& args) {
       // Exactly one argument: none or two raise a usage error before anything is delivered.
       if (args.size() != 1) throw console::UsageError("push takes one URL");
       auto link = uikit::URLArgument("push", args[0]);
       // The payload carries the link as text under kMessageLinkKey, so DidReceiveMessage parses
       // it again and applies its universal-link check to it.
       auto message = NSDictionary::dictionaryWithEntries(
           {{kMessageLinkKey, NSString::stringWithUTF8String(link->absoluteString())}});
       // The SDK calls run on the main thread, as its components require.
       uikit::OnMainThread([&](const std::shared_ptr<UIApplication>&) {
         // Starts false; DeliveryText prints it only for the two delivered results.
         bool answer = false;
         Delivery delivery = Messaging::DidReceiveMessage(message, &answer);
         console::PrintLine("push -> " + DeliveryText(delivery, answer));
       });
     }}};

const console::CommandRegistration kDeferred{
    {"deferred", "deferred URL", "analytics delivers URL as a deferred deep link",
     [](const std::vector<std::string>& args) {
       if (args.size() != 1) throw console::UsageError("deferred takes one URL");
       auto link = uikit::URLArgument("deferred", args[0]);
       // What the server says of a link matched to this very install.
       auto info = NSDictionary::dictionaryWithEntries(
           {{"match_type", NSString::stringWithUTF8String("unique")},
            {"source", NSString::stringWithUTF8String("deferred")}});
       // Same main-thread hop as push; info becomes the options that the delegate's open-URL
       // callback receives.
       uikit::OnMainThread([&](const std::shared_ptr<UIApplication>&) {
         bool answer = false;
         Delivery delivery = Analytics::DeliverDeferredDeepLink(link, info, &answer);
         console::PrintLine("deferred -> " + DeliveryText(delivery, answer));
       });
     }}};

}  // namespace
}  // namespace firebase

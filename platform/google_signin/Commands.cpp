// The console command that begins what a tap on the app's "Sign in with Google" button begins.
#include "platform/console/Console.h"
#include "platform/google_signin/GoogleSignIn.h"
#include "platform/uikit/ConsoleDelivery.h"

namespace google_signin {
namespace {

const console::CommandRegistration kSignIn{
    {"signin", "signin", "starts a Google sign-in; prints the URL that completes it",
     [](const std::vector<std::string>& args) {
       if (!args.empty()) throw console::UsageError("signin takes no arguments");
       uikit::OnMainThread([](const std::shared_ptr<UIApplication>&) {
         // A bundle that cannot sign in is this command's one error line, not the end of the app.
         try {
           console::PrintLine("signin -> open " + SignIn::Start().completion_url->absoluteString());
         } catch (const NSException& error) {
           console::PrintError("signin -> not started: " + error.reason());
         }
       });
     }}};

}  // namespace
}  // namespace google_signin

/*
 * Begins a Google sign-in only when the main bundle can complete one: GoogleService-Info.plist
 * must give a reversed client ID, and Info.plist must declare that ID, lower-cased, as a URL
 * scheme. Start then records a pending sign-in holding that scheme, a random state nonce and the
 * completion URL. URLHandler::application accepts a returning URL only when its scheme, empty
 * host, path and unambiguous `state` field all match the pending sign-in; it then stores the
 * result and clears the pending entry. Both steps share one never-destroyed State, which no lock
 * guards.
 */
#include "GoogleSignIn.h"

#include <uriparser/Uri.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <random>

#include "platform/console/Console.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/PropertyList.h"

namespace google_signin {
namespace {

struct State {
  // At most one sign-in is pending; Start replaces it, and an accepted URL clears it.
  std::optional<PendingSignIn> pending;
  std::optional<SignInResult> last_result;
};

State& TheState() {
  static auto* state = new State;
  return *state;
}

[[noreturn]] void Refuse(const std::string& reason) {
  // The signin console command catches this NSException and prints its reason as one error line.
  throw NSException(NSInvalidArgumentException, "google sign-in: " + reason);
}

std::string ReversedClientID(const NSBundle& bundle) {
  auto url = bundle.URLForResource("GoogleService-Info", "plist");
  if (url == nullptr) Refuse("no client ID: the app has no GoogleService-Info.plist");
  std::string error;
  auto configuration = ReadPropertyListDictionary(url->path(), &error);
  if (configuration == nullptr)
    Refuse("no client ID: GoogleService-Info.plist cannot be read: " + error);
  auto id = configuration->objectForKey<NSString>("REVERSED_CLIENT_ID");
  // An empty ID is refused, since it would give an empty URL scheme.
  if (id == nullptr || id->UTF8String().empty()) {
    Refuse("no client ID: GoogleService-Info.plist has no REVERSED_CLIENT_ID");
  }
  return id->UTF8String();
}

bool DeclaresURLScheme(const NSDictionary& info, const std::string& scheme) {
  // Exact string match: both the schemes from URLTypes and the caller's scheme are lower-cased.
  for (const auto& type : NSBundle::URLTypes(info)) {
    if (std::find(type.schemes.begin(), type.schemes.end(), scheme) != type.schemes.end())
      return true;
  }
  return false;
}

// Hex keeps the nonce free of characters that would need escaping in the URL.
std::string RandomHex(std::size_t bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::random_device device;
  std::string text;
  for (std::size_t i = 0; i < bytes; ++i) {
    // Each byte becomes two hex digits, so RandomHex(16) gives 32 characters.
    unsigned value = device() & 0xff;
    text += kDigits[value >> 4];
    text += kDigits[value & 0xf];
  }
  return text;
}

// The query's fields, percent-decoded; none when they cannot be read without ambiguity: a field
// given twice (which one would count?) or an encoded NUL (uriparser's C strings would end the
// value there, so "state=NONCE%00junk" would pass for NONCE).
std::optional<std::map<std::string, std::string>> QueryFields(const std::string& url_text) {
  UriUriA uri;
  const char* error_pos = nullptr;
  if (uriParseSingleUriExA(&uri, url_text.data(), url_text.data() + url_text.size(), &error_pos) !=
      URI_SUCCESS) {
    return std::nullopt;
  }
  std::optional<std::map<std::string, std::string>> fields;
  const UriTextRangeA& query = uri.query;
  // A URL without a query gives an empty string here.
  std::string raw = query.first && query.afterLast ? std::string(query.first, query.afterLast) : "";
  UriQueryListA* list = nullptr;
  int count = 0;
  // Checked on the raw, still-encoded text, before decoding could turn "%00" into an early string
  // end.
  if (raw.find("%00") == std::string::npos &&
      uriDissectQueryMallocA(&list, &count, raw.data(), raw.data() + raw.size()) == URI_SUCCESS) {
    fields.emplace();
    for (const UriQueryListA* item = list; item != nullptr; item = item->next) {
      // emplace fails on a repeated key, so "state=a&state=b" gives no fields at all.
      if (!fields->emplace(item->key ? item->key : "", item->value ? item->value : "").second) {
        fields.reset();
        break;
      }
    }
  }
  // Freed whether dissection succeeded or a duplicate ended the loop.
  if (list != nullptr) uriFreeQueryListA(list);
  uriFreeUriMembersA(&uri);
  return fields;
}

// Text from a URL, fit for one line of a report.
std::string Printable(const std::string& text) {
  // At most 200 characters; bytes std::isprint rejects become '?', so a hostile error value cannot
  // break the log line.
  std::string line = text.substr(0, 200);
  for (char& c : line) {
    if (!std::isprint(static_cast<unsigned char>(c))) c = '?';
  }
  return line;
}

}  // namespace

PendingSignIn SignIn::Start() {
  auto bundle = NSBundle::mainBundle();
  // Lower-cased so it matches the lower-cased schemes of URLTypes and the scheme of a returning
  // NSURL.
  std::string scheme = ASCIILowercase(ReversedClientID(*bundle));
  if (!DeclaresURLScheme(*bundle->infoDictionary(), scheme)) {
    Refuse("Info.plist declares no URL scheme '" + scheme +
           "' (CFBundleURLTypes), so the sign-in page cannot return to the app");
  }
  PendingSignIn pending;
  pending.callback_scheme = scheme;
  pending.state = RandomHex(16);
  // Shape: scheme ":" kReturnPath "?state=" 32 hex digits "&code=" 16 hex digits.
  pending.completion_url = NSURL::URLWithString(
      scheme + ":" + kReturnPath + "?state=" + pending.state + "&code=" + RandomHex(8));
  if (pending.completion_url == nullptr) Refuse("'" + scheme + "' is not a valid URL scheme");
  // Replaces any earlier pending sign-in, so a URL carrying the earlier nonce no longer matches.
  TheState().pending = pending;
  console::PrintError("google sign-in: started; the sign-in page returns to " +
                      pending.completion_url->absoluteString());
  return pending;
}

bool SignIn::HasPendingSignIn() { return TheState().pending.has_value(); }

std::optional<SignInResult> SignIn::LastResult() { return TheState().last_result; }

bool URLHandler::application(const std::shared_ptr<UIApplication>&,
                             const std::shared_ptr<NSURL>& url,
                             const std::shared_ptr<NSDictionary>&) {
  State& state = TheState();
  if (!state.pending || url == nullptr) return false;
  // The host must be empty, so only the scheme:path form of the completion URL matches.
  if (url->scheme() != state.pending->callback_scheme || !url->host().empty() ||
      url->path() != kReturnPath) {
    return false;
  }
  auto fields = QueryFields(url->absoluteString());
  if (!fields) return false;
  auto field = [&](const char* key) {
    auto it = fields->find(key);
    return it == fields->end() ? std::string() : it->second;
  };
  // A missing state reads as empty, which never equals the 32-digit nonce.
  if (field("state") != state.pending->state) return false;

  SignInResult result;
  result.error = field("error");
  result.authorization_code = field("code");
  // An `error` field, whatever the code, marks the sign-in as ended without success.
  result.completed = result.error.empty();
  // A success without a code is refused and the sign-in stays pending, so a well-formed return can
  // still arrive.
  if (result.completed && result.authorization_code.empty()) return false;
  if (result.completed) {
    result.error.clear();
    console::PrintError("google sign-in: completed (code received)");
  } else {
    // A failure keeps only its error, so a result never carries both a code and an error.
    result.authorization_code.clear();
    console::PrintError("google sign-in: ended without signing in (" + Printable(result.error) +
                        ")");
  }
  // Cleared only on acceptance, so one URL completes the sign-in and a replay of it is refused.
  state.pending.reset();
  state.last_result = std::move(result);
  return true;
}

}  // namespace google_signin

// WinHTTP in synchronous mode, one session per request (the checks run on several
// threads). Redirects are followed here rather than by WinHTTP, so that the hop
// count and the HTTPS-only rule are exactly those of the libcurl client. WinHTTP's
// time-outs are per step, so each step gets what is left of the request's time.

#include "state/WinHttpFetcher.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: WinHTTP's header depends on it.
#include <winhttp.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cwchar>
#include <string>
#include <utility>

#ifdef _MSC_VER
#pragma comment(lib, "winhttp")
#endif

namespace lorvex {

namespace {

using Clock = std::chrono::steady_clock;

class Handle {
 public:
  explicit Handle(HINTERNET h) : h_(h) {}
  ~Handle() {
    if (h_) WinHttpCloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HINTERNET get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  HINTERNET h_;
};

std::wstring widen(const std::string& s) {
  if (s.empty() || s.size() > INT_MAX) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string narrow(const wchar_t* w, std::size_t length) {
  if (length == 0 || length > INT_MAX) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(length), s.data(), n, nullptr, nullptr);
  return s;
}

// A refused certificate, by its error code and by the status callback's flag for it (WinHttpSendRequest
// itself mostly fails with just ERROR_WINHTTP_SECURE_FAILURE; the reasons come to the callback).
struct CertificateReason {
  DWORD error;
  DWORD flag;
  const char* text;
};
constexpr CertificateReason kCertificateReasons[] = {
    {ERROR_WINHTTP_SECURE_INVALID_CA, WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA, "the issuer is not a trusted authority"},
    {ERROR_WINHTTP_SECURE_CERT_CN_INVALID, WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID,
     "the certificate is for another host"},
    {ERROR_WINHTTP_SECURE_CERT_DATE_INVALID, WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID,
     "the certificate has expired or is not valid yet"},
    {ERROR_WINHTTP_SECURE_CERT_REVOKED, WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED, "the certificate was revoked"},
    {ERROR_WINHTTP_SECURE_CERT_REV_FAILED, WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED,
     "the certificate's revocation could not be checked"},
    {ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE, WINHTTP_CALLBACK_STATUS_FLAG_CERT_WRONG_USAGE,
     "the certificate is not one for a server"},
    {ERROR_WINHTTP_SECURE_INVALID_CERT, WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT, "the certificate is not valid"},
    {ERROR_WINHTTP_SECURE_CHANNEL_ERROR, WINHTTP_CALLBACK_STATUS_FLAG_SECURITY_CHANNEL_ERROR,
     "the TLS handshake failed"},
};

// What the other errors of a request mean, for a system whose WinHTTP gives no message text
// (Wine gives none for any of its codes).
constexpr std::pair<DWORD, const char*> kRequestErrors[] = {
    {ERROR_WINHTTP_TIMEOUT, "the operation timed out"},
    {ERROR_WINHTTP_INVALID_URL, "the address is not valid"},
    {ERROR_WINHTTP_UNRECOGNIZED_SCHEME, "the address has a scheme WinHTTP does not know"},
    {ERROR_WINHTTP_NAME_NOT_RESOLVED, "the server name could not be resolved"},
    {ERROR_WINHTTP_CANNOT_CONNECT, "no connection to the server could be made"},
    {ERROR_WINHTTP_CONNECTION_ERROR, "the connection to the server was reset or ended"},
    {ERROR_WINHTTP_INVALID_SERVER_RESPONSE, "the server's answer is not HTTP"},
    {ERROR_WINHTTP_REDIRECT_FAILED, "the redirect failed"},
    {ERROR_WINHTTP_SECURE_FAILURE, "a security error occurred"},
};

std::string ownText(DWORD code) {
  for (const auto& r : kCertificateReasons)
    if (r.error == code) return r.text;
  for (const auto& [error, text] : kRequestErrors)
    if (error == code) return text;
  return "error";
}

std::string systemMessage(DWORD code) {
  wchar_t* text = nullptr;
  // WinHTTP's own codes (12xxx) live in its module, the rest in the system's table.
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM |
                      FORMAT_MESSAGE_IGNORE_INSERTS;
  const DWORD n =
      FormatMessageW(flags, GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::string message = n > 0 ? narrow(text, n) : std::string();
  if (text) LocalFree(text);
  while (!message.empty() && (std::isspace(static_cast<unsigned char>(message.back())) || message.back() == '.')) {
    message.pop_back();
  }
  // The system's text where it has one: in the user's language.
  return (message.empty() ? ownText(code) : message) + " (WinHTTP error " + std::to_string(code) + ")";
}

bool isCertificateError(DWORD code) {
  if (code == ERROR_WINHTTP_SECURE_FAILURE) return true;
  for (const auto& r : kCertificateReasons)
    if (r.error == code) return true;
  return false;
}

std::string certificateProblem(DWORD flags) {
  std::string text;
  for (const auto& r : kCertificateReasons) {
    if (!(flags & r.flag)) continue;
    if (!text.empty()) text += "; ";
    text += r.text;
  }
  return text;
}

// Collects the reasons of a refused certificate; the context is the request's DWORD of flags.
void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  if (status != WINHTTP_CALLBACK_STATUS_SECURE_FAILURE || context == 0 || !info || length < sizeof(DWORD)) return;
  *reinterpret_cast<DWORD*>(context) |= *static_cast<const DWORD*>(info);
}

// Gives the handle's next steps what is left of the request's time; ERROR_WINHTTP_TIMEOUT
// when nothing is. Should WinHTTP refuse the shorter bounds, the session's (the whole
// time-out per step) still hold.
DWORD armTimeouts(HINTERNET handle, Clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  // 0 would mean "no time-out" to WinHTTP.
  if (left <= 0) return ERROR_WINHTTP_TIMEOUT;
  const int ms = static_cast<int>(std::min<long long>(left, INT_MAX));
  WinHttpSetTimeouts(handle, ms, ms, ms, ms);
  return 0;
}

std::optional<std::wstring> header(HINTERNET request, DWORD query) {
  DWORD bytes = 0;
  if (WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &bytes,
                          WINHTTP_NO_HEADER_INDEX) ||
      GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    return std::nullopt;
  }
  std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (!WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &bytes,
                           WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  value.resize(bytes / sizeof(wchar_t));  // the length excludes the terminating null
  return value;
}

bool isRedirect(DWORD status) {
  switch (status) {
    case 300:
    case 301:
    case 302:
    case 303:
    case 307:
    case 308:
      return true;
    default:
      return false;
  }
}

// One request without following redirects.
struct Hop {
  DWORD error = 0;        // a WinHTTP or system error code
  DWORD certificate = 0;  // why a certificate was refused (status callback flags)
  std::string problem;    // a failure with no error code
  bool tooLarge = false;
  std::string location;  // a redirect to follow
  DWORD status = 0;      // the HTTP status of a page that is not a redirect
  std::string body;
};

// TLS 1.2 and newer only, whatever the system's defaults allow. Windows that do not
// know TLS 1.3 refuse its flag: they get 1.2 alone.
bool requireModernTls(HINTERNET session) {
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
#ifdef WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3
  DWORD withTls13 = protocols | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
  if (WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &withTls13, sizeof withTls13)) return true;
#endif
  return WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols) != FALSE;
}

Hop fetchOnce(HINTERNET session, const std::string& target, Clock::time_point end) {
  Hop hop;
  const std::wstring wide = widen(target.substr(0, target.find('#')));
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // -1: point into `wide` rather than copy.
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = DWORD(-1);
  if (wide.empty() || !WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts) ||
      parts.dwHostNameLength == 0) {
    hop.problem = "not an address of a web page";
    return hop;
  }
  // Plain HTTP would skip the certificate check.
  if (parts.nScheme != INTERNET_SCHEME_HTTPS) {
    hop.problem = "not an HTTPS address: " + target;
    return hop;
  }
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring object = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                        std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (object.empty() || object.front() != L'/') object.insert(0, L"/");

  Handle connection(WinHttpConnect(session, host.c_str(), parts.nPort, 0));
  if (!connection) {
    hop.error = GetLastError();
    return hop;
  }
  // The certificate is verified against the system's store unless told otherwise,
  // and nothing here tells it otherwise.
  Handle request(WinHttpOpenRequest(connection.get(), L"GET", object.c_str(), nullptr, WINHTTP_NO_REFERER,
                                    WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
  if (!request) {
    hop.error = GetLastError();
    return hop;
  }
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  if (!WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never)) {
    hop.error = GetLastError();
    return hop;
  }
  // Only for the message: without it a refused certificate is just "secure failure".
  WinHttpSetStatusCallback(request.get(), onStatus, WINHTTP_CALLBACK_FLAG_SECURE_FAILURE, 0);

  // Resolving, connecting, the TLS handshake and sending the request.
  if ((hop.error = armTimeouts(request.get(), end)) != 0) return hop;
  if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                          reinterpret_cast<DWORD_PTR>(&hop.certificate))) {
    hop.error = GetLastError();
    return hop;
  }
  if ((hop.error = armTimeouts(request.get(), end)) != 0) return hop;
  if (!WinHttpReceiveResponse(request.get(), nullptr)) {
    hop.error = GetLastError();
    return hop;
  }
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    hop.error = GetLastError();
    return hop;
  }
  // A redirect without a Location is a page like any other (so libcurl has it), and
  // so not the one asked for.
  if (isRedirect(status)) {
    if (const auto location = header(request.get(), WINHTTP_QUERY_LOCATION); location && !location->empty()) {
      hop.location = redirectTarget(target, narrow(location->data(), location->size()));
      return hop;
    }
  }
  hop.status = status;
  if (status != 200) return hop;
  // An announced length past the bound ends the request before the body comes.
  if (const auto length = header(request.get(), WINHTTP_QUERY_CONTENT_LENGTH)) {
    wchar_t* rest = nullptr;
    const unsigned long long n = std::wcstoull(length->c_str(), &rest, 10);
    if (rest != length->c_str() && n > UpdateServerClient::kMaxBody) {
      hop.tooLarge = true;
      return hop;
    }
  }
  // Also bounds bodies whose length is not announced: never more than one byte past the bound is read.
  char buffer[16 * 1024];
  for (;;) {
    if ((hop.error = armTimeouts(request.get(), end)) != 0) return hop;
    const auto want =
        static_cast<DWORD>(std::min<std::size_t>(sizeof buffer, UpdateServerClient::kMaxBody + 1 - hop.body.size()));
    DWORD got = 0;
    if (!WinHttpReadData(request.get(), buffer, want, &got)) {
      hop.error = GetLastError();
      return hop;
    }
    if (got == 0) break;
    hop.body.append(buffer, got);
    if (hop.body.size() > UpdateServerClient::kMaxBody) {
      hop.tooLarge = true;
      hop.body.clear();
      return hop;
    }
  }
  return hop;
}

}  // namespace

WinHttpFetcher::WinHttpFetcher(std::string server, std::string caBundle, std::chrono::milliseconds timeout)
    : UpdateServerClient(std::move(server), std::move(caBundle), timeout) {}

std::optional<std::string> WinHttpFetcher::get(const std::string& path) {
  const std::string address = url(path);
  // The whole request, redirects included, ends within the time-out.
  const auto end = Clock::now() + timeout();
  Handle session(WinHttpOpen(L"Lorvex-console", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return failed(address + ": " + systemMessage(GetLastError()));
  if (!requireModernTls(session.get())) {
    return failed(address + ": TLS 1.2 cannot be required here: " + systemMessage(GetLastError()));
  }
  armTimeouts(session.get(), end);
  // An address without a scheme means HTTPS ("host:port" is not a scheme here).
  std::string target = address.find("://") != std::string::npos ? address : "https://" + address;
  for (long redirects = 0;; ++redirects) {
    Hop hop = fetchOnce(session.get(), target, end);
    if (hop.tooLarge) return failed(tooLarge(address));
    if (!hop.problem.empty()) return failed(address + ": " + hop.problem);
    if (hop.error == ERROR_WINHTTP_TIMEOUT) {
      return failed(address + ": Operation timed out after " + std::to_string(timeout().count()) + " milliseconds");
    }
    if (isCertificateError(hop.error)) {
      const std::string why = certificateProblem(hop.certificate);
      return failed(address + ": SSL certificate problem: " + (why.empty() ? systemMessage(hop.error) : why) +
                    (caBundle().empty() ? ""
                                        : " (on Windows the system's certificate store decides; the CA bundle " +
                                              caBundle() + " is not used)"));
    }
    if (hop.error != 0) return failed(address + ": " + systemMessage(hop.error));
    if (hop.location.empty()) {
      if (hop.status != 200) return failed(badStatus(address, static_cast<long>(hop.status)));
      return succeeded(std::move(hop.body));
    }
    if (redirects == kMaxRedirects) {
      return failed(address + ": Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed");
    }
    target = std::move(hop.location);
  }
}

}  // namespace lorvex

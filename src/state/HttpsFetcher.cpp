#include "state/HttpsFetcher.h"

#include <curl/curl.h>

#include <memory>

namespace lorvex {

namespace {

// libcurl's global set-up is not safe to race; do it once for the process.
void initialiseCurl() {
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)code;
}

struct Body {
  std::string text;
  bool tooLarge = false;
};

// Also bounds bodies whose length the server does not announce: taking less than
// offered makes libcurl end the transfer.
std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* target) {
  auto& body = *static_cast<Body*>(target);
  const std::size_t n = size * count;
  if (n > HttpsFetcher::kMaxBody - body.text.size()) {
    body.tooLarge = true;
    return 0;
  }
  body.text.append(data, n);
  return n;
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

}  // namespace

HttpsFetcher::HttpsFetcher(std::string server, std::string caBundle, std::chrono::milliseconds timeout)
    : UpdateServerClient(std::move(server), std::move(caBundle), timeout) {}

std::optional<std::string> HttpsFetcher::get(const std::string& path) {
  initialiseCurl();
  const std::string address = url(path);
  Body body;
  char error[CURL_ERROR_SIZE] = {0};
  // A fresh handle per request: the checks run on different threads.
  std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
  CURLcode code = CURLE_FAILED_INIT;
  long status = 0;
  if (handle) {
    CURL* h = handle.get();
    const long ms = static_cast<long>(timeout().count());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h, CURLOPT_URL, address.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    // An address without a scheme means HTTPS; plain HTTP would skip the certificate check.
    curl_easy_setopt(h, CURLOPT_DEFAULT_PROTOCOL, "https");
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
#else
    curl_easy_setopt(h, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTPS));
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTPS));
#endif
    // Stated here, not left to the system's TLS configuration, which may still allow 1.0.
    curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caBundle().empty()) curl_easy_setopt(h, CURLOPT_CAINFO, caBundle().c_str());
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, ms);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, ms);
    // Time-outs by signal would hit whichever thread the signal lands on.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Lorvex-console");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    // An announced length past the bound ends the request before the body comes.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBody));
    code = curl_easy_perform(h);
    if (code == CURLE_OK) curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  }
  if (body.tooLarge || code == CURLE_FILESIZE_EXCEEDED) return failed(tooLarge(address));
  if (code != CURLE_OK) {
    return failed(address + ": " + (error[0] ? std::string(error) : std::string(curl_easy_strerror(code))));
  }
  // Redirects are followed already: this is the status of the page itself.
  if (status != 200) return failed(badStatus(address, status));
  return succeeded(std::move(body.text));
}

}  // namespace lorvex

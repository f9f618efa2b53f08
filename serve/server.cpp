// The site's replies and the HTTP server around them.
#include "serve/server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <cctype>

#include "serve/assets.h"
#include "serve/html.h"
#include "serve/pages.h"
#include "serve/search_page.h"

namespace serve {
namespace {

constexpr size_t kLongestBody = 64 * 1024;  // no request needs a body; a longer one is cut off
// An idle connection is closed after this long; Ctrl-C waits for the idle ones.
constexpr time_t kKeepAliveSeconds = 1;
// A client that stops sending in the middle of a request holds one of the pool's threads, so this
// bounds how long that thread waits for more bytes.
constexpr time_t kReadSeconds = 5;
// The system may cap this at its own limit, so it is a request and not a guarantee.
constexpr int kConnectionQueue = 1024;
// A DOS text ends at this byte; the page shows the text before it, the download keeps it.
constexpr char kEndOfText = '\x1A';

struct StatusText {
  int status;
  std::string_view heading;
  std::string_view message;
};
// ErrorReply scans this table for the status; one that is not listed still gets an answer, as a
// line of plain text. The views point at string literals, so they stay valid for the whole run.
constexpr StatusText kStatusTexts[] = {
    {400, "Bad request", "The address of this request is not one this server can read."},
    {403, "Forbidden", "This server answers only requests addressed to it by its own address."},
    {404, "Not found", "There is no such page, topic file or snippet here."},
    {405, "Method not allowed", "This server only shows pages: it takes GET and HEAD."},
    {413, "Request too large", "No request to this server carries a body this long."},
    {414, "Address too long", "No page of this server has an address this long."},
    {500, "Server error", "The page could not be made."},
};

// Each char goes through uint8_t because tolower is undefined for negative values, which bytes
// from 0x80 up would be where char is signed.
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    c = char(std::tolower(uint8_t(c)));
  return lower;
}

bool IsIpv4Literal(std::string_view name) {
  int dots = 0, digits = 0;
  for (char c : name) {
    if (c == '.') {
      if (digits == 0) return false;
      ++dots;
      digits = 0;
    } else if (c >= '0' && c <= '9' && digits < 3) {
      ++digits;
    } else {
      return false;
    }
  }
  return dots == 3 && digits > 0;
}

bool IsIpv6Literal(std::string_view name) {
  if (name.empty() || name.find(':') == std::string_view::npos) return false;
  for (char c : name)
    if (!std::isxdigit(uint8_t(c)) && c != ':' && c != '.') return false;
  return true;
}

// Compares exact lower-case text, so callers pass names through Lower first. The digits check
// comes before the prefix check so that a host name such as "127.example" does not count as
// loopback.
bool IsLoopback(std::string_view address) {
  return address == "localhost" || address == "::1" ||
         (IsIpv4Literal(address) && address.substr(0, 4) == "127.");
}

bool IsWildcard(std::string_view address) {
  return address == "0.0.0.0" || address == "::";
}

// The Host header's name and port; false when it is no host at all.
bool SplitHost(std::string_view host, std::string& name, std::string& port) {
  // Brackets set off an IPv6 address, whose own colons would otherwise be taken for the port's:
  // "[::1]:8437" gives name "::1" and port "8437". After the bracket only a colon or the end may
  // follow.
  if (!host.empty() && host[0] == '[') {
    size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    name = Lower(host.substr(1, close - 1));
    std::string_view rest = host.substr(close + 1);
    if (!rest.empty() && rest[0] != ':') return false;
    port = rest.empty() ? "" : std::string(rest.substr(1));
    return IsIpv6Literal(name);
  }
  size_t colon = host.find(':');
  // With no colon both searches give npos and the test passes; with two or more they differ, so an
  // IPv6 address without brackets is refused. "localhost:8437" splits at its one colon.
  if (colon != host.rfind(':')) return false;
  name = Lower(host.substr(0, colon));
  port = colon == std::string_view::npos ? "" : std::string(host.substr(colon + 1));
  return !name.empty();
}

Reply TextReply(int status, std::string contentType, std::string body) {
  Reply reply;
  reply.status = status;
  reply.contentType = std::move(contentType);
  reply.body = std::move(body);
  return reply;
}

// A member name as a download's file name: what could break the header becomes '_'.
std::string DownloadName(std::string_view name) {
  std::string safe;
  for (char c : name)
    safe += (std::isalnum(uint8_t(c)) || c == '.' || c == '-' || c == '_') ? c : '_';
  // Only an empty name falls back to the fixed one, since each character of any other name leaves
  // one character here: "A B.ASM" becomes "A_B.ASM".
  return safe.empty() ? "snippet.txt" : safe;
}

// The one place where a Reply becomes the library's response. The content type travels through
// set_content, so it does not belong in the reply's headers map.
void Fill(httplib::Response& response, const Reply& reply) {
  response.status = reply.status;
  for (const auto& [name, value] : reply.headers)
    response.set_header(name, value);
  response.set_content(reply.body, reply.contentType);
}

httplib::Headers HttpHeaders(const std::map<std::string, std::string>& headers) {
  httplib::Headers out;
  for (const auto& [name, value] : headers)
    out.emplace(name, value);
  return out;
}

}  // namespace

// Built once, on the first call, and shared read-only afterwards. The policy starts from 'none',
// so a kind of content that is not listed is blocked, inline scripts and styles included; a page
// that needs a new kind needs an entry here. "no-cache" lets a browser store a page but makes it
// ask again before showing it.
const std::map<std::string, std::string>& CommonHeaders() {
  static const std::map<std::string, std::string> headers = {
      {"Content-Security-Policy",
       "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
       "form-action 'self'; base-uri 'none'; frame-ancestors 'none'"},
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "DENY"},
      {"Referrer-Policy", "no-referrer"},
      {"Cross-Origin-Resource-Policy", "same-origin"},
      {"Cache-Control", "no-cache"},
  };
  return headers;
}

bool HostAllowed(std::string_view host, std::string_view bindAddress, int port) {
  std::string name, portText;
  if (!SplitHost(host, name, portText)) return false;
  // A missing port means the HTTP default, 80, so "localhost" alone passes only on port 80. The
  // comparison is by text: with port 8437, "8437" passes and "08437" does not.
  if (portText.empty() ? port != 80 : portText != std::to_string(port)) return false;
  std::string bound = Lower(bindAddress);
  if (name == bound) return true;
  if (IsLoopback(bound) && (name == "localhost" || IsLoopback(name))) return true;
  // A wildcard address is reachable under many addresses, so any address literal is accepted.
  // Other names are still refused, because a foreign site's name can be made to resolve here,
  // while a literal cannot.
  return IsWildcard(bound) && (IsIpv4Literal(name) || IsIpv6Literal(name) || name == "localhost");
}

Reply ErrorReply(int status) {
  for (const StatusText& text : kStatusTexts) {
    if (text.status != status) continue;
    Reply reply =
        TextReply(status, "text/html; charset=utf-8", ErrorPageHtml(text.heading, text.message));
    // HTTP requires a 405 response to name the methods that are allowed; the list must match the
    // test at the top of Respond.
    if (status == 405) reply.headers["Allow"] = "GET, HEAD";
    return reply;
  }
  return TextReply(status, "text/plain; charset=utf-8", "Error " + std::to_string(status) + "\n");
}

// The members are set in the order the class declares them. Creating Words starts its thread at
// once, so the collection must outlive the Site; both shelf_ and words_ keep a reference to it.
Site::Site(const catalog::Collection& collection, const Options& options)
    : collection_(collection),
      options_(options),
      port_(options.port),
      shelf_(collection),
      words_(std::make_unique<Words>(collection, options.cacheDir)) {}

Site::~Site() = default;

// The checks run from the cheapest on, and the host is checked before the target is parsed, so a
// request under a foreign name gets 403 whether or not its page exists. HEAD gets the same Reply
// as GET.
Reply Site::Respond(std::string_view method, std::string_view target, std::string_view host) {
  if (method != "GET" && method != "HEAD") return ErrorReply(405);
  if (!HostAllowed(host, options_.bindAddress, port_)) return ErrorReply(403);
  // The type needs its namespace here, because inside the class the plain name Route means the
  // member function.
  serve::Route route;
  switch (ParseTarget(target, route)) {
    case RouteStatus::kOk:
      return Route(route);
    case RouteStatus::kNotFound:
      return ErrorReply(404);
    case RouteStatus::kBadRequest:
      break;
  }
  return ErrorReply(400);
}

Reply Site::Route(const serve::Route& route) {
  switch (route.page) {
    case Page::Topics:
      return TopicsReply();
    case Page::Topic:
      return TopicReply(route);
    case Page::Snippet:
      return SnippetReply(route);
    case Page::Raw:
      return RawReply(route);
    case Page::Search:
      return SearchReply(route);
    case Page::Asset:
      return AssetReply(route);
  }
  return ErrorReply(404);
}

Reply Site::TopicsReply() {
  std::vector<TopicPtr> topics;
  // A directory that cannot be listed is the server's trouble and gives 500, while a failed
  // look-up of a single topic gives 404.
  if (shelf_.Topics(topics).Failed()) return ErrorReply(500);
  return TextReply(200, "text/html; charset=utf-8", TopicsPageHtml(topics));
}

Reply Site::TopicReply(const serve::Route& route) {
  TopicPtr topic;
  if (shelf_.FindTopic(route.topic, topic).Failed()) return ErrorReply(404);
  // A sort order in the address wins over the one from the options.
  return TextReply(200, "text/html; charset=utf-8",
                   TopicPageHtml(*topic, route.sort.value_or(options_.defaultSort)));
}

// On success `snippet` points into `*topic`, so the caller must hold `topic` for as long as it
// uses the snippet. On failure the outputs may be partly set and are not to be used.
bool Site::ReadSnippet(const serve::Route& route, TopicPtr& topic, const catalog::Snippet*& snippet,
                       std::string& text) {
  if (shelf_.FindTopic(route.topic, topic).Failed()) return false;
  snippet = Shelf::FindSnippet(*topic, route.key, route.member);
  return snippet != nullptr && shelf_.Text(*topic, *snippet, text).Ok();
}

Reply Site::SnippetReply(const serve::Route& route) {
  TopicPtr topic;
  const catalog::Snippet* snippet = nullptr;
  std::string text;
  if (!ReadSnippet(route, topic, snippet, text)) return ErrorReply(404);
  SnippetView view;
  view.topic = topic.get();
  view.snippet = snippet;
  // Without the end byte find gives npos and substr keeps the whole text; "MOV", the byte and
  // "XYZ" gives "MOV". This is a view into `text`, which therefore must stay unchanged until the
  // page is built.
  view.text = std::string_view(text).substr(0, text.find(kEndOfText));
  view.query = route.query;
  // Computed from the shortened view, so that the marks fit the text the page shows and none falls
  // behind the end byte.
  view.marks = MarksOf(route.query, view.text);
  return TextReply(200, "text/html; charset=utf-8", SnippetPageHtml(view));
}

Reply Site::RawReply(const serve::Route& route) {
  TopicPtr topic;
  const catalog::Snippet* snippet = nullptr;
  std::string text;
  if (!ReadSnippet(route, topic, snippet, text)) return ErrorReply(404);
  // Moving `text` away is harmless to the file name below, since the snippet lives in the topic.
  // The bytes go out unconverted, and the charset tells the client how to read them.
  Reply reply = TextReply(200, "text/plain; charset=IBM437", std::move(text));
  reply.headers["Content-Disposition"] =
      "attachment; filename=\"" + DownloadName(snippet->name) + "\"";
  return reply;
}

Reply Site::SearchReply(const serve::Route& route) {
  SearchView view;
  view.query = route.query;
  view.limit = options_.mostResults;
  // An empty query skips the search and leaves `valid` at its initial value. A query that is
  // refused still gives status 200, with the error handed to the page.
  if (!view.query.empty())
    view.valid = words_->Search(view.query, view.limit, view.results, view.error);
  view.notice = words_->Notice();
  view.filling = words_->Filling();
  return TextReply(200, "text/html; charset=utf-8", SearchPageHtml(view));
}

Reply Site::AssetReply(const serve::Route& route) {
  Asset asset;
  if (!FindAsset(route.asset, asset)) return ErrorReply(404);
  return TextReply(200, std::string(asset.contentType), std::string(asset.body));
}

Server::Server(const catalog::Collection& collection, const Options& options)
    : options_(options), site_(collection, options), http_(std::make_unique<httplib::Server>()) {
  int threads = options_.threads;
  // Runs when the library starts to serve, after this constructor has returned, so the count is
  // captured by value. The library takes ownership of the pool.
  http_->new_task_queue = [threads] { return new httplib::ThreadPool(size_t(threads)); };
  // Not the library's default, which lets any later server of any user listen on the same port
  // too and take a share of the connections.  The socket is kept to give it a longer queue.
  http_->set_socket_options([this](int socket) {
    int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listenSocket_ = socket;
  });
  http_->set_default_headers(HttpHeaders(CommonHeaders()));
  http_->set_keep_alive_timeout(kKeepAliveSeconds);
  http_->set_read_timeout(kReadSeconds);
  http_->set_payload_max_length(kLongestBody);
  http_->set_pre_routing_handler(
      [this](const httplib::Request& request, httplib::Response& response) {
        // Without exactly one Host header there is no single name to check: with two, this check
        // and some proxy could each go by a different one.
        if (request.get_header_value_count("Host") != 1) {
          Fill(response, ErrorReply(400));
        } else {
          Fill(response,
               site_.Respond(request.method, request.target, request.get_header_value("Host")));
        }
        // No routes are registered; each request that gets this far is answered here, and Handled
        // keeps the library from looking for a route.
        return httplib::Server::HandlerResponse::Handled;
      });
  // What the HTTP layer refuses by itself (a request line it cannot read, too long a target)
  // gets the same pages.
  http_->set_error_handler(httplib::Server::HandlerWithResponse(
      [](const httplib::Request&, httplib::Response& response) {
        // The library also comes here for error replies made by the handler above; they already
        // have their page, and only a bare status gets one now.
        if (!response.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        Fill(response, ErrorReply(response.status));
        return httplib::Server::HandlerResponse::Handled;
      }));
  http_->set_exception_handler([](const httplib::Request&, httplib::Response& response,
                                  std::exception_ptr) { Fill(response, ErrorReply(500)); });
}

// Defined here because the header only forward-declares httplib::Server, and unique_ptr needs the
// whole type to delete it.
Server::~Server() = default;

bool Server::Bind(std::string& error) {
  if (options_.port == 0) {
    port_ = http_->bind_to_any_port(options_.bindAddress);
  } else {
    // Both branches end with the real port on success and a value of 0 or less on failure, so that
    // one test below serves for both.
    port_ = http_->bind_to_port(options_.bindAddress, options_.port) ? options_.port : -1;
  }
  if (port_ <= 0) {
    error = "cannot listen on " + options_.bindAddress + " port " + std::to_string(options_.port);
    return false;
  }
  // The library listens with a queue of 5 connections, and many clients connecting at once
  // would wait for their connections to be tried again; listening again sets a longer one.
  if (listenSocket_ >= 0) listen(listenSocket_, kConnectionQueue);
  // Must come before Run: HostAllowed compares with this port, and with option 0 the Site would
  // otherwise still hold 0 and refuse the port the system chose.
  site_.SetPort(port_);
  return true;
}

// Meaningful only after Bind has succeeded, since until then port_ is not the port being listened
// on.
std::string Server::Address() const {
  bool v6 = options_.bindAddress.find(':') != std::string::npos;
  std::string host = v6 ? "[" + options_.bindAddress + "]" : options_.bindAddress;
  return "http://" + host + ":" + std::to_string(port_) + "/";
}

bool Server::Run() {
  return http_->listen_after_bind();
}

void Server::Stop() {
  http_->stop();
}

}  // namespace serve

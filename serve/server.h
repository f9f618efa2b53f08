// The browser view's HTTP server: the pages of route.h over cpp-httplib, on the loopback
// address unless told otherwise.  It only reads: no request writes anything anywhere.
//
// Every response carries a Content-Security-Policy that allows nothing from outside the server
// itself; a request whose Host header names another host than the bound address (a page of
// another site reaching here through a name that now resolves to it) is refused with 403, so
// that no other site can read the pages.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "catalog/collection.h"
#include "serve/route.h"
#include "serve/shelf.h"
#include "serve/words.h"

namespace httplib {
class Server;
}

namespace serve {

struct Options {
  std::string bindAddress = "127.0.0.1";
  int port = 8437;  // 0: any free port
  SortOrder defaultSort = SortOrder::Number;
  int threads = 32;         // requests served at once
  std::string cacheDir;     // of the words table; "" for the user's cache directory
  size_t mostResults = 50;  // results on a search page
};

// A response before it goes out.
struct Reply {
  int status = 200;
  std::string contentType = "text/html; charset=utf-8";
  std::string body;
  std::map<std::string, std::string> headers;  // beside those every response has
};

// The headers every response has: the content security policy and its companions.
const std::map<std::string, std::string>& CommonHeaders();

// True when the Host header's value names the bound address and port: the address itself, or
// for a loopback address also localhost and the other loopback forms; the port may be left
// out only when it is 80.
bool HostAllowed(std::string_view host, std::string_view bindAddress, int port);

// The pages: a request as method, target and Host header, answered without the network.
class Site {
 public:
  Site(const catalog::Collection& collection, const Options& options);
  ~Site();
  Reply Respond(std::string_view method, std::string_view target, std::string_view host);
  void SetPort(int port) { port_ = port; }

 private:
  Reply Route(const serve::Route& route);
  Reply TopicsReply();
  Reply TopicReply(const serve::Route& route);
  Reply SnippetReply(const serve::Route& route);
  Reply RawReply(const serve::Route& route);
  Reply SearchReply(const serve::Route& route);
  Reply AssetReply(const serve::Route& route);
  // The topic, the snippet and its bytes that the route names; false when there are none.
  bool ReadSnippet(const serve::Route& route, TopicPtr& topic, const catalog::Snippet*& snippet,
                   std::string& text);

  const catalog::Collection& collection_;
  Options options_;
  int port_;
  Shelf shelf_;
  std::unique_ptr<Words> words_;
};

// Answers 404, 400, 403 and 405 as pages.
Reply ErrorReply(int status);

class Server {
 public:
  Server(const catalog::Collection& collection, const Options& options);
  ~Server();
  // Binds the address and port; false with `error` when that fails.
  bool Bind(std::string& error);
  int Port() const { return port_; }
  // "http://127.0.0.1:8437/" (an IPv6 address in brackets).
  std::string Address() const;
  // Serves until Stop is called (from another thread); requests under way are finished.
  bool Run();
  void Stop();

 private:
  Options options_;
  int port_ = 0;
  int listenSocket_ = -1;
  Site site_;
  std::unique_ptr<httplib::Server> http_;
};

}  // namespace serve

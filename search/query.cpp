/*
 * Turns a typed query into a match expression for the full-text table, a list of filters, and the
 * phrases to mark in a result's text. Control runs one way: the lexer hands lexemes to a
 * recursive-descent parser that looks one lexeme ahead, the parser builds a tree, the filters are
 * cut out of that tree, and what is left is measured for depth and written out twice, as the
 * expression and as highlights. The filters must go first, since the later passes have no form for
 * them. A failing step fills in the error with a column counted from 1 and ends the parse. Marking
 * hits is a separate step over a decoded text, and it must split and fold words just as the query
 * did.
 */
#include "search/query.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>

#include "archive/names.h"
#include "catalog/collection.h"
#include "platform/cp437.h"
#include "search/tokens.h"

namespace search {

namespace {

// How far apart the words of a NEAR group may be when the query leaves it out.
constexpr int kNearDefault = 10;
// Both forms of NEAR keep to this bound: 10000 is accepted and 10001 is an error.
constexpr int kNearMost = 10000;
// How deep parentheses and fields may nest, and how deep the expression may be once the runs
// of one operator are flat: the table's own parser has a limit.
constexpr int kDeepest = 40;

// --- lexing ---

enum class Lex { kEnd, kWord, kQuoted, kOpen, kClose, kComma, kAnd, kOr, kNot, kNear, kField };

// A distance of -1 means that NEAR came without a number, which keeps it apart from an explicit
// NEAR/0. Positions stay in bytes here and become columns only when an error is reported.
struct Lexeme {
  Lex kind = Lex::kEnd;
  size_t at = 0;      // byte offset in the query
  std::string text;   // a word's or phrase's text (UTF-8), a field's name (lower case)
  bool star = false;  // a word or phrase that ends in '*'
  int distance = -1;  // NEAR/N
};

// Only ASCII blanks count, so no byte of a multi-byte UTF-8 character can split a word.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Neither '*' nor ':' ends a word: Lexer::Word has to see both inside the word to judge prefixes
// and fields.
bool EndsWord(char c) {
  return IsSpace(c) || c == '(' || c == ')' || c == '"' || c == ',';
}

// Entries must be lower case, because IsField lowers the typed name before comparing. "author" is
// a second spelling that the lexer turns into "from".
constexpr std::string_view kFields[] = {"topic",    "subject", "from", "author",
                                        "keywords", "key",     "text"};

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool IsField(std::string_view s) {
  const std::string lower = Lower(s);
  return std::find(std::begin(kFields), std::end(kFields), lower) != std::end(kFields);
}

// Keeps a view of the query, so the query's bytes must outlive the lexer. The position only moves
// forward; Column depends on the text alone and can be asked at any time.
class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}

  // The next lexeme, or false with `error` set.
  bool Next(Lexeme& out, QueryError& error) {
    while (pos_ < text_.size() && IsSpace(text_[pos_]))
      ++pos_;
    out = Lexeme{};
    out.at = pos_;
    // At the end the lexeme stays kEnd with its position at the text's size, so an error there
    // points just past the last character, and calling again gives the same answer.
    if (pos_ >= text_.size()) return true;
    const char c = text_[pos_];
    if (c == '(' || c == ')' || c == ',') {
      out.kind = c == '(' ? Lex::kOpen : c == ')' ? Lex::kClose : Lex::kComma;
      ++pos_;
      return true;
    }
    if (c == '"') return Quoted(out, error);
    return Word(out, error);
  }

  // Counts characters, not bytes, by skipping UTF-8 continuation bytes (10xxxxxx). In "é OR" the
  // operator starts at byte 3, but the two bytes of é count once, so its column is 3.
  size_t Column(size_t at) const {
    size_t column = 1;
    for (size_t i = 0; i < at && i < text_.size(); ++i) {
      if ((static_cast<uint8_t>(text_[i]) & 0xC0) != 0x80) ++column;
    }
    return column;
  }

 private:
  bool Fail(size_t at, std::string message, QueryError& error) const {
    error = {Column(at), std::move(message)};
    return false;
  }

  // A phrase runs to the next quote; there is no way to escape one inside it. The '*' of a prefix
  // phrase must touch the closing quote.
  bool Quoted(Lexeme& out, QueryError& error) {
    const size_t close = text_.find('"', pos_ + 1);
    if (close == std::string_view::npos) return Fail(pos_, "the quote is never closed", error);
    out.kind = Lex::kQuoted;
    out.text = std::string(text_.substr(pos_ + 1, close - pos_ - 1));
    pos_ = close + 1;
    if (pos_ < text_.size() && text_[pos_] == '*') {
      out.star = true;
      ++pos_;
    }
    return true;
  }

  // Next calls this only on a character that does not end a word, so the word has at least one
  // byte and word.back() is valid.
  bool Word(Lexeme& out, QueryError& error) {
    const size_t start = pos_;
    while (pos_ < text_.size() && !EndsWord(text_[pos_])) {
      // A colon splits off a field only when all the text before it names one; any other colon
      // stays part of the word.
      if (text_[pos_] == ':' && IsField(text_.substr(start, pos_ - start))) {
        out.kind = Lex::kField;
        out.text = Lower(text_.substr(start, pos_ - start));
        if (out.text == "author") out.text = "from";
        ++pos_;
        // The value must touch the colon. What follows is left for the next call, so a word, a
        // quoted phrase or a parenthesis can all be the field's operand.
        if (pos_ >= text_.size() || IsSpace(text_[pos_])) {
          return Fail(start, out.text + ": needs something to look for", error);
        }
        return true;
      }
      ++pos_;
    }
    std::string_view word = text_.substr(start, pos_ - start);
    // Operators are matched in upper case only and before '*' is looked at: "and" is an ordinary
    // word, and a quoted "AND" never gets here.
    if (Operator(word, out)) return true;
    out.kind = Lex::kWord;
    // A lone "*" leaves an empty text, which Parser::ParsePhrase refuses. Only one star is taken
    // off, so "ab**" fails the check below.
    if (word.back() == '*') {
      out.star = true;
      word.remove_suffix(1);
    }
    const size_t star = word.find('*');
    if (star != std::string_view::npos) {
      return Fail(start + star, "'*' may only end a word", error);
    }
    out.text = std::string(word);
    return true;
  }

  // Relies on Next having reset the lexeme: a kind still at kEnd means "not an operator". NEAR/5
  // sets the distance to 5, while NEAR/x does not parse to its end and stays an ordinary word.
  static bool Operator(std::string_view word, Lexeme& out) {
    if (word == "AND") out.kind = Lex::kAnd;
    if (word == "OR") out.kind = Lex::kOr;
    if (word == "NOT") out.kind = Lex::kNot;
    if (word == "NEAR") out.kind = Lex::kNear;
    if (word.substr(0, 5) == "NEAR/" && word.size() > 5) {
      int n = 0;
      const auto [end, ec] = std::from_chars(word.data() + 5, word.data() + word.size(), n);
      if (ec == std::errc() && end == word.data() + word.size()) {
        out.kind = Lex::kNear;
        out.distance = n;
      }
    }
    return out.kind != Lex::kEnd;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

// --- the tree ---

enum class Kind { kPhrase, kNear, kAnd, kOr, kNot, kField, kFilter };

// One struct serves every kind of node. AND, OR and NOT have exactly two children, a field has
// one, a NEAR group has one or more phrases, and phrases and filters have none; later passes index
// children[0] and children[1] on the strength of this.
struct Node {
  Kind kind = Kind::kPhrase;
  size_t at = 0;
  std::vector<std::string> words;  // a phrase's words as written (code page 437)
  bool prefix = false;
  int distance = kNearDefault;  // NEAR
  std::string field;            // kField: the column; kFilter: topic or key
  std::string value;            // kFilter: what was given
  std::vector<Node> children;
};

// The node itself counts, not only what lies below it.
bool Holds(const Node& n, Kind kind) {
  if (n.kind == kind) return true;
  return std::any_of(n.children.begin(), n.children.end(),
                     [kind](const Node& c) { return Holds(c, kind); });
}

// From loosest to tightest the operators are OR, AND (written or implied), NOT, and NEAR between
// phrases. Each parsing method expects its first lexeme in look_ and on success leaves there the
// first one it did not use. A failure is passed straight up, so the error that was set first is
// the one reported.
class Parser {
 public:
  Parser(std::string_view text, QueryError& error) : lexer_(text), error_(error) {}

  bool Parse(Node& root) {
    if (!Advance()) return false;
    if (look_.kind == Lex::kEnd) return Fail(look_.at, "the query is empty");
    if (!ParseOr(root)) return false;
    if (look_.kind == Lex::kClose) return Fail(look_.at, "')' without '('");
    if (look_.kind != Lex::kEnd) return Fail(look_.at, "unexpected " + Describe(look_));
    return true;
  }

 private:
  bool Fail(size_t at, std::string message) {
    error_ = {lexer_.Column(at), std::move(message)};
    return false;
  }

  bool Advance() { return lexer_.Next(look_, error_); }

  static std::string Describe(const Lexeme& l) {
    switch (l.kind) {
      case Lex::kAnd:
        return "AND";
      case Lex::kOr:
        return "OR";
      case Lex::kNot:
        return "NOT";
      case Lex::kNear:
        return "NEAR";
      case Lex::kComma:
        return "','";
      case Lex::kClose:
        return "')'";
      default:
        return "'" + l.text + "'";
    }
  }

  // NEAR is here because NEAR(a b) opens a term. NOT is missing because it needs a left side, so
  // "a AND NOT b" is refused.
  static bool StartsTerm(Lex kind) {
    return kind == Lex::kWord || kind == Lex::kQuoted || kind == Lex::kOpen ||
           kind == Lex::kField || kind == Lex::kNear;
  }

  static Node Pair(Kind kind, Node left, Node right) {
    Node n;
    n.kind = kind;
    n.at = left.at;
    n.children.push_back(std::move(left));
    n.children.push_back(std::move(right));
    return n;
  }

  // One level of binary operators: operands joined by `op` (AND also by nothing).
  bool ParseChain(Node& out, Lex op, Kind kind, const char* name, bool (Parser::*operand)(Node&)) {
    // Operands are gathered by a loop that nests to the left: a NOT b NOT c becomes (a NOT b) NOT
    // c.
    if (!(this->*operand)(out)) return false;
    // Two terms side by side are joined by AND, so "a b OR c" reads as (a AND b) OR c.
    const bool implicit = op == Lex::kAnd;
    while (look_.kind == op || (implicit && StartsTerm(look_.kind))) {
      if (look_.kind == op) {
        // Kept before advancing, so that the error points at the operator and not at what follows
        // it.
        const size_t at = look_.at;
        if (!Advance()) return false;
        if (!StartsTerm(look_.kind))
          return Fail(at, std::string(name) + " needs a search after it");
      }
      Node right;
      if (!(this->*operand)(right)) return false;
      out = Pair(kind, std::move(out), std::move(right));
    }
    return true;
  }

  bool ParseOr(Node& out) { return ParseChain(out, Lex::kOr, Kind::kOr, "OR", &Parser::ParseAnd); }
  bool ParseAnd(Node& out) {
    return ParseChain(out, Lex::kAnd, Kind::kAnd, "AND", &Parser::ParseNot);
  }
  // NOT binds tighter than AND: "a b NOT c" is a AND (b NOT c).
  bool ParseNot(Node& out) {
    return ParseChain(out, Lex::kNot, Kind::kNot, "NOT", &Parser::ParseTerm);
  }

  bool ParseTerm(Node& out) {
    switch (look_.kind) {
      case Lex::kOpen:
        return ParseGroup(out);
      case Lex::kField:
        return ParseField(out);
      case Lex::kNear:
        return ParseNearGroup(out);
      case Lex::kWord:
      case Lex::kQuoted:
        return ParseInfixNear(out);
      case Lex::kEnd:
        return Fail(look_.at, "the query ends where a search should follow");
      case Lex::kClose:
        return Fail(look_.at, "')' without a search before it");
      default:
        return Fail(look_.at, Describe(look_) + " needs a search before it");
    }
  }

  // Parentheses leave no node of their own; they only shape the tree. The depth count bounds the
  // recursion through ParseOr: 40 levels pass and the 41st fails. It is not restored on failure,
  // which is fine because a failure ends the whole parse.
  bool ParseGroup(Node& out) {
    const size_t open = look_.at;
    if (++depth_ > kDeepest) return Fail(open, "the query nests too deeply");
    if (!Advance()) return false;
    if (look_.kind == Lex::kClose) return Fail(open, "'()' holds no search");
    if (!ParseOr(out)) return false;
    if (look_.kind != Lex::kClose) return Fail(open, "'(' is never closed");
    --depth_;
    return Advance();
  }

  bool ParseField(Node& out) {
    // A copy, because Advance overwrites look_ while the field's name and position are still
    // needed.
    const Lexeme field = look_;
    if (depth_ + 1 > kDeepest) return Fail(field.at, "the query nests too deeply");
    if (!Advance()) return false;
    if (field.text == "topic" || field.text == "key") {
      if (look_.kind != Lex::kWord) return Fail(field.at, field.text + ": takes a name");
      out = Node{};
      out.kind = Kind::kFilter;
      out.at = field.at;
      out.field = field.text;
      // The lexer took the star off the word; it is put back because a filter's value is kept as
      // typed.
      out.value = look_.text + (look_.star ? "*" : "");
      return Advance();
    }
    Node child;
    ++depth_;
    // A field covers one term only: "subject:a b" is subject:a AND b, while "subject:(a b)" and
    // "subject:a NEAR b" cover both words.
    if (!ParseTerm(child)) return false;
    --depth_;
    if (Holds(child, Kind::kField) || Holds(child, Kind::kFilter)) {
      return Fail(field.at, field.text + ": cannot hold another field");
    }
    out = Node{};
    out.kind = Kind::kField;
    out.at = field.at;
    // Messages say "from", as the lexer names the field; the table's column is "author".
    out.field = field.text == "from" ? "author" : field.text;
    out.children.push_back(std::move(child));
    return true;
  }

  // A word or a quoted phrase.
  bool ParsePhrase(Node& out) {
    if (look_.kind != Lex::kWord && look_.kind != Lex::kQuoted) {
      return Fail(look_.at, "NEAR joins words and phrases only");
    }
    out = Node{};
    out.kind = Kind::kPhrase;
    out.at = look_.at;
    out.prefix = look_.star;
    if (look_.kind == Lex::kWord && look_.text.empty()) {
      return Fail(look_.at, "'*' must follow the start of a word");
    }
    std::string cp437;
    char32_t missing = 0;
    // The table's text is code page 437, so a character without a place there could never match
    // and is reported here. `missing` still being 0 after a failure is read as bad UTF-8.
    if (!platform::Utf8ToCp437(look_.text, cp437, &missing)) {
      return Fail(look_.at, missing == 0 ? std::string("the query is not UTF-8")
                                         : "'" + look_.text + "' holds a character no snippet has");
    }
    // Words are cut by the same SplitWords that FindHits uses on the text, and one lexeme may
    // yield several, which then form a phrase. The spelling is kept as written; folding waits
    // until CollectHighlights.
    for (const Word& w : SplitWords(cp437))
      out.words.push_back(cp437.substr(w.offset, w.length));
    if (out.words.empty()) {
      return Fail(look_.at, (look_.kind == Lex::kQuoted ? "\"" + look_.text + "\"" : look_.text) +
                                " holds no word to search for");
    }
    return Advance();
  }

  // A chain of infix NEARs becomes one flat group with the largest distance given: "a NEAR/3 b
  // NEAR/8 c" gets 8.
  bool ParseInfixNear(Node& out) {
    if (!ParsePhrase(out)) return false;
    if (look_.kind != Lex::kNear) return true;
    Node group;
    group.kind = Kind::kNear;
    group.at = out.at;
    // Starts below every real distance so that any given number wins, even 0. "a NEAR b NEAR/5 c"
    // ends at 5; the default of 10 applies only when no number was given.
    group.distance = -1;
    group.children.push_back(std::move(out));
    while (look_.kind == Lex::kNear) {
      group.distance = std::max(group.distance, look_.distance);
      if (!Advance()) return false;
      Node next;
      if (!ParsePhrase(next)) return false;
      group.children.push_back(std::move(next));
    }
    if (group.distance < 0) group.distance = kNearDefault;
    if (group.distance > kNearMost) return Fail(group.at, "NEAR's distance is too large");
    out = std::move(group);
    return true;
  }

  bool ParseNearGroup(Node& out) {
    const size_t at = look_.at;
    if (!Advance()) return false;
    if (look_.kind != Lex::kOpen) return Fail(at, "NEAR needs a search before it");
    const size_t open = look_.at;
    if (!Advance()) return false;
    out = Node{};
    out.kind = Kind::kNear;
    out.at = at;
    // Only words and phrases may stand in the group; anything else ends the loop and must then be
    // the comma or the closing parenthesis.
    while (look_.kind == Lex::kWord || look_.kind == Lex::kQuoted) {
      Node phrase;
      if (!ParsePhrase(phrase)) return false;
      out.children.push_back(std::move(phrase));
    }
    if (out.children.empty()) return Fail(open, "NEAR( ) needs words or phrases");
    if (look_.kind == Lex::kComma) {
      if (!Advance()) return false;
      int n = -1;
      // Refers into look_, so it must not be used after the Advance below replaces that lexeme.
      const std::string& t = look_.text;
      const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
      // The number must be a plain word used up to its last character: 5 passes, while "5" in
      // quotes, 5* and 5x do not.
      if (look_.kind != Lex::kWord || look_.star || ec != std::errc() ||
          end != t.data() + t.size() || n < 0 || n > kNearMost) {
        return Fail(look_.at, "NEAR's distance must be a number of words");
      }
      out.distance = n;
      if (!Advance()) return false;
    }
    if (look_.kind != Lex::kClose) return Fail(open, "NEAR( is never closed");
    return Advance();
  }

  Lexer lexer_;
  QueryError& error_;
  Lexeme look_;
  int depth_ = 0;  // parentheses open
};

// --- filters ---

bool TakeFilter(const Node& filter, Query& out, QueryError& error, const Lexer& lexer) {
  std::string value;
  for (char c : filter.value)
    value += static_cast<char>(archive::UpperCase437(static_cast<uint8_t>(c)));
  if (filter.field == "topic") {
    std::string cp437;
    if (!platform::Utf8ToCp437(value, cp437)) cp437 = value;
    out.topics.push_back(cp437);
    return true;
  }
  // The value is already in upper case, so the suffix and the hex prefix need only one spelling
  // each.
  std::string_view v = value;
  if (v.size() > 4 && v.substr(v.size() - 4) == ".PAS") v.remove_suffix(4);
  // At most four digits make a snippet number, which also keeps 4 - v.size() from wrapping. "60"
  // and "60.pas" both become "0060.PAS".
  const bool digits = !v.empty() && v.size() <= 4 &&
                      std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (digits) {
    out.names.push_back(std::string(4 - v.size(), '0') + std::string(v) + ".PAS");
    return true;
  }
  // std::from_chars does not take a 0x prefix, so it is cut off first. Exactly eight hex digits
  // are then required, which always fit 32 bits; eight decimal digits are also read as a key.
  if (v.substr(0, 2) == "0X") v.remove_prefix(2);
  uint32_t key = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), key, 16);
  if (v.size() == 8 && ec == std::errc() && end == v.data() + v.size()) {
    out.keys.push_back(key);
    return true;
  }
  error = {lexer.Column(filter.at),
           "key: takes a snippet number (0060) or a key of 8 hex digits (1A2B3C4D)"};
  return false;
}

// Takes the filters of the query's top AND chain out of the tree; a filter anywhere else is an
// error.  `root` is empty afterwards when the query only filters.
bool TakeFilters(std::optional<Node>& root, Query& out, QueryError& error, const Lexer& lexer) {
  std::vector<Node> kept;
  // An explicit stack walks the chain. The right child is pushed first so that the left is popped
  // first, which keeps the leaves in query order.
  std::vector<Node*> pending{&*root};
  std::vector<Node> leaves;
  while (!pending.empty()) {
    Node* n = pending.back();
    pending.pop_back();
    if (n->kind == Kind::kAnd) {
      pending.push_back(&n->children[1]);
      pending.push_back(&n->children[0]);
    } else {
      // Moving a leaf out is sound because the pointers still waiting lead to other subtrees; the
      // AND nodes above stay in place until root is reset.
      leaves.push_back(std::move(*n));
    }
  }
  for (Node& leaf : leaves) {
    if (leaf.kind == Kind::kFilter) {
      if (!TakeFilter(leaf, out, error, lexer)) return false;
      continue;
    }
    if (Holds(leaf, Kind::kFilter)) {
      const Node* f = &leaf;
      // Goes down to the filter itself so that the error points at it. Holds was true for this
      // node, so each find_if is sure to find a child.
      while (f->kind != Kind::kFilter) {
        f = &*std::find_if(f->children.begin(), f->children.end(),
                           [](const Node& c) { return Holds(c, Kind::kFilter); });
      }
      error = {lexer.Column(f->at),
               f->field + ": narrows the whole query; it cannot stand inside OR, NOT or ( )"};
      return false;
    }
    kept.push_back(std::move(leaf));
  }
  root.reset();
  // The remaining terms are joined again in their old order, leaning left as the parser builds
  // them. With nothing kept, root stays empty.
  for (Node& n : kept) {
    if (!root) {
      root = std::move(n);
    } else {
      Node both;
      both.kind = Kind::kAnd;
      both.children.push_back(std::move(*root));
      both.children.push_back(std::move(n));
      root = std::move(both);
    }
  }
  return true;
}

// --- the expression ---

std::string Quoted(const std::vector<std::string>& words, bool prefix) {
  // Inside quotes a word such as AND or NEAR is plain text to the table's parser. The star goes
  // outside: the words foo and ba with prefix give "foo ba" *.
  std::string out = "\"";
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += ' ';
    out += catalog::ToUtf8(words[i]);  // a word holds no quote: it is a separator
  }
  out += '"';
  if (prefix) out += " *";
  return out;
}

// The operands of a run of one operator, as one flat list: a AND b AND c, not (a AND b) AND c.
// NOT binds to the left only: a NOT b NOT c is (a NOT b) NOT c.
void Operands(const Node& n, std::vector<const Node*>& out) {
  // In a NOT (b NOT c) the right side is a run of its own and must stay one operand; flattening it
  // would exclude c as well.
  for (size_t i = 0; i < n.children.size(); ++i) {
    const Node& c = n.children[i];
    if (c.kind == n.kind && (n.kind != Kind::kNot || i == 0)) {
      Operands(c, out);
    } else {
      out.push_back(&c);
    }
  }
}

// How deep the expression nests once runs of one operator are flat.
int Depth(const Node& n) {
  // Must flatten just as Expression does, or the limit would measure another expression. a AND b
  // AND c has depth 2, however long the run grows.
  if (n.kind == Kind::kPhrase || n.kind == Kind::kNear) return 1;
  if (n.kind == Kind::kField) return 1 + Depth(n.children[0]);
  std::vector<const Node*> operands;
  Operands(n, operands);
  int deepest = 0;
  for (const Node* o : operands)
    deepest = std::max(deepest, Depth(*o));
  return 1 + deepest;
}

// The expression of a node.  Each phrase, in the order the table numbers them, goes to
// `phrases` as an expression of its own (within its field), for the table's statistics.
std::string Expression(const Node& n, const std::string& field, std::vector<std::string>& phrases) {
  // The text returned leaves out the field, since the kField case wraps it around the whole
  // operand, but the entry in `phrases` stands alone and carries its own. For subject:foo the
  // expression is {subject} : ("foo") and the entry is {subject} : "foo".
  const auto phrase = [&](const Node& p) {
    const std::string quoted = Quoted(p.words, p.prefix);
    phrases.push_back(field.empty() ? quoted : "{" + field + "} : " + quoted);
    return quoted;
  };
  switch (n.kind) {
    case Kind::kPhrase:
      return phrase(n);
    case Kind::kNear: {
      // Two phrases a and b with the default distance come out as NEAR("a" "b" , 10).
      std::string out = "NEAR(";
      for (const Node& c : n.children)
        out += phrase(c) + " ";
      return out + ", " + std::to_string(n.distance) + ")";
    }
    case Kind::kField:
      return "{" + n.field + "} : (" + Expression(n.children[0], n.field, phrases) + ")";
    default: {
      // Each run gets its own parentheses, so mixed operators keep the tree's grouping: "a b OR c"
      // gives (("a" AND "b") OR "c"). Inside a NOT run the grouping rests on the table reading NOT
      // from the left.
      const char* op = n.kind == Kind::kAnd ? " AND " : n.kind == Kind::kOr ? " OR " : " NOT ";
      std::vector<const Node*> operands;
      Operands(n, operands);
      std::string out = "(";
      for (size_t i = 0; i < operands.size(); ++i)
        out += (i > 0 ? op : "") + Expression(*operands[i], field, phrases);
      return out + ")";
    }
  }
}

// The phrases a hit in the text can come from: not those under NOT's right side, and not
// those of another field.
void CollectHighlights(const Node& n, std::vector<Phrase>& out) {
  // Words are folded here because FindHits compares them with folded words. A phrase outside any
  // field is taken too, since it may match in the text. The phrases of a NEAR group go out singly,
  // without their distance.
  switch (n.kind) {
    case Kind::kPhrase: {
      Phrase p;
      for (const std::string& w : n.words)
        p.words.push_back(Fold(w));
      p.prefix = n.prefix;
      out.push_back(std::move(p));
      return;
    }
    case Kind::kNot:
      CollectHighlights(n.children[0], out);
      return;
    case Kind::kField:
      if (n.field == "text") CollectHighlights(n.children[0], out);
      return;
    default:
      for (const Node& c : n.children)
        CollectHighlights(c, out);
  }
}

}  // namespace

// On failure `out` may already hold some filters, so callers should use it only when this returns
// true.
bool ParseQuery(std::string_view text, Query& out, QueryError& error) {
  out = Query{};
  error = QueryError{};
  Parser parser(text, error);
  std::optional<Node> root(std::in_place);
  if (!parser.Parse(*root)) return false;
  // Never advanced; it only turns byte offsets into columns for the filters' errors.
  const Lexer lexer(text);
  if (!TakeFilters(root, out, error, lexer)) return false;
  // The parser counts parentheses and fields only, yet one level can hold OR over AND over NOT: "a
  // OR b c NOT d" has depth 4 with no parenthesis at all. The measure is taken after the filters
  // are gone, as they are not part of the expression.
  if (root && Depth(*root) > kDeepest) {
    error = {1, "the query nests too deeply"};
    return false;
  }
  // A query made only of filters leaves the match expression, phrases and highlights as Query{}
  // set them.
  if (root) {
    out.match = Expression(*root, "", out.phrases);
    CollectHighlights(*root, out.highlights);
  }
  return true;
}

// Returns hits in order of offset, neither overlapping nor touching, so a caller can walk the text
// once from front to back.
std::vector<Hit> FindHits(std::string_view cp437, const std::vector<Phrase>& phrases) {
  const std::vector<Word> words = SplitWords(cp437);
  std::vector<Hit> hits;
  for (const Phrase& p : phrases) {
    const size_t n = p.words.size();
    // An empty phrase would otherwise match at every word.
    if (n == 0 || n > words.size()) continue;
    for (size_t i = 0; i + n <= words.size(); ++i) {
      bool match = true;
      for (size_t k = 0; k < n && match; ++k) {
        const std::string& have = words[i + k].folded;
        const std::string& want = p.words[k];
        // Only the last word of a prefix phrase may be longer than what was asked for. A word
        // shorter than the prefix compares unequal: "fo" does not match foo*.
        match = (k + 1 == n && p.prefix) ? have.compare(0, want.size(), want) == 0 : have == want;
      }
      if (!match) continue;
      const Word& last = words[i + n - 1];
      // A hit runs from the first word's start to the last word's end, with the separators between
      // them. Words at offset 4 (length 3) and offset 8 (length 5) give offset 4, length 9.
      hits.push_back({words[i].offset, last.offset + last.length - words[i].offset});
    }
  }
  // The merge below looks only at the last merged hit, so it needs the hits in order of offset.
  std::sort(hits.begin(), hits.end(),
            [](const Hit& a, const Hit& b) { return a.offset < b.offset; });
  std::vector<Hit> merged;
  for (const Hit& h : hits) {
    // Hits that only touch are joined too. Offset 4, length 5 and offset 7, length 5 become offset
    // 4, length 8; the larger end is taken because a later hit may lie wholly inside an earlier
    // one.
    if (!merged.empty() && h.offset <= merged.back().offset + merged.back().length) {
      const uint32_t end =
          std::max(merged.back().offset + merged.back().length, h.offset + h.length);
      merged.back().length = end - merged.back().offset;
    } else {
      merged.push_back(h);
    }
  }
  return merged;
}

}  // namespace search

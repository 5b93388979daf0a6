/*
 * Turns the text of a dataset filter into a tree of nodes and evaluates that tree against the
 * dataset's current record. The whole text is first cut into tokens, then a recursive-descent
 * parser builds the tree, with a method for each level of precedence from OR down to single
 * operands. Field names are resolved while parsing, so an unknown name fails there, while field
 * values are read afresh at each evaluation. Limits on nesting and on tree depth bound the
 * recursion of the parser and of the evaluation.
 */
#include "platform/db/filter_expression.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

#include "platform/db/dataset.h"
#include "platform/date_time.h"
#include "platform/db/db_consts.h"
#include "platform/number_format.h"
#include "platform/strfunc.h"

namespace {

enum class Tok { End, Name, Field, String, Number, Op, LParen, RParen, Comma };

struct Token {
  Tok Kind = Tok::End;
  std::string Text;  // names, strings, numbers and operators as written
  size_t Pos = 0;
};

// Bytes from 0x80 up count as letters, so names in Windows-1251 letters need no brackets. A dot
// may continue a name but not start one, which keeps Parent.Child a single token.
bool NameStart(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
bool NameChar(unsigned char c) { return std::isalnum(c) || c == '_' || c == '.' || c >= 0x80; }

// The list ends with an End token even for blank text, so the parser has a token to look at in
// every position.
std::vector<Token> Tokenize(const std::string& s) {
  std::vector<Token> out;
  size_t i = 0;
  while (true) {
    while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ') ++i;
    Token t;
    t.Pos = i;
    if (i >= s.size()) {
      out.push_back(t);
      return out;
    }
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\'') {
      ++i;
      std::string text;
      for (;;) {
        if (i >= s.size()) DatabaseError(SExprStringError);
        if (s[i] == '\'') {
          // A doubled quote stands for one quote inside the string, so 'it''s' gives the text
          // it's; a single quote closes the string.
          if (i + 1 < s.size() && s[i + 1] == '\'') {
            text += '\'';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        text += s[i++];
      }
      t.Kind = Tok::String;
      t.Text = text;
    } else if (c == '[' || c == '"') {
      // The name is taken as written up to the closing mark, spaces and operators included, and
      // the mark itself cannot be escaped. Its own token kind keeps a bracketed word from being
      // read as a keyword: [NULL] is a field, NULL the constant.
      char close = c == '[' ? ']' : '"';
      size_t end = s.find(close, i + 1);
      if (end == std::string::npos) DatabaseError(SExprNameError);
      t.Kind = Tok::Field;
      t.Text = s.substr(i + 1, end - i - 1);
      i = end + 1;
    } else if (std::isdigit(c) ||
               (c == '.' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      size_t start = i;
      while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
      if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
      }
      if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        // An exponent counts only when a digit follows it; otherwise the position goes back to the
        // letter. So 12e3 is one number, while 12east gives the number 12 and then the name east.
        size_t save = i++;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
          while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
        } else {
          i = save;
        }
      }
      t.Kind = Tok::Number;
      t.Text = s.substr(start, i - start);
    } else if (NameStart(c)) {
      size_t start = i;
      while (i < s.size() && NameChar(static_cast<unsigned char>(s[i]))) ++i;
      t.Kind = Tok::Name;
      t.Text = s.substr(start, i - start);
    } else if (c == '(') {
      t.Kind = Tok::LParen;
      t.Text = "(";
      ++i;
    } else if (c == ')') {
      t.Kind = Tok::RParen;
      t.Text = ")";
      ++i;
    } else if (c == ',') {
      t.Kind = Tok::Comma;
      t.Text = ",";
      ++i;
    } else if (c == '<' || c == '>' || c == '=' || c == '+' || c == '-' || c == '*' || c == '/') {
      t.Kind = Tok::Op;
      t.Text = std::string(1, static_cast<char>(c));
      ++i;
      // Joins only <>, <= and >=. Two signs in another order, as in =<, stay separate tokens, and
      // the parser then refuses the second one.
      if ((c == '<' && i < s.size() && (s[i] == '>' || s[i] == '=')) ||
          (c == '>' && i < s.size() && s[i] == '='))
        t.Text += s[i++];
    } else {
      DatabaseErrorFmt(SExprInvalidChar, std::string(1, static_cast<char>(c)));
    }
    out.push_back(std::move(t));
  }
}

enum class Kind { Const, Field, Not, Neg, And, Or, Compare, Arith, IsNull, In, Like, Func };

struct Node {
  Kind K;
  Variant Value;               // Const
  TField* FieldRef = nullptr;  // Field
  std::string Op;              // Compare, Arith, Func (the upper-cased name)
  bool Negate = false;         // IsNull, In, Like
  int Depth = 1;               // of the subtree: bounded, so evaluation cannot exhaust the stack
  // The operands in the order written, owned by this node. For In, the first is the tested value
  // and the rest are the list.
  std::vector<std::unique_ptr<Node>> Kids;
};

using NodePtr = std::unique_ptr<Node>;

constexpr int kMaxDepth = 1000;   // of an expression tree
constexpr int kMaxNesting = 200;  // of parentheses, NOT and signs while parsing

// Gives Parent a child, keeping the subtree's depth bounded.
void Adopt(Node& Parent, std::unique_ptr<Node> Kid) {
  // A leaf has depth 1, and a left-nested chain grows by one level with each operator, so the
  // limit also applies to long flat filters. For example, 999 plain comparisons joined by OR reach
  // depth 1000 and pass, while one more raises the error.
  Parent.Depth = std::max(Parent.Depth, Kid->Depth + 1);
  if (Parent.Depth > kMaxDepth) DatabaseError(SExprTooComplex);
  Parent.Kids.push_back(std::move(Kid));
}

NodePtr Make(Kind k) {
  auto n = std::make_unique<Node>();
  n->K = k;
  return n;
}

// Decides by the field's declared type rather than its current value, so a field is compared in
// the same way on every record.
bool IsTextField(const TField* f) {
  switch (f->DataType()) {
    case ftString:
    case ftFixedChar:
    case ftGuid:
    case ftWideString:
    case ftMemo:
    case ftFmtMemo:
    case ftOraClob:
      return true;
    default:
      return false;
  }
}

class Parser {
 public:
  Parser(TDataSet* ds, const std::string& text) : FDataSet(ds), FTokens(Tokenize(text)) {}

  NodePtr ParseAll() {
    NodePtr n = ParseOr();
    // ParseOr stops at the first token it cannot use. Anything left over, such as the second = in
    // a = b = c, makes the whole text an error.
    if (Peek().Kind != Tok::End) DatabaseError(SExprTermination);
    return n;
  }

 private:
  const Token& Peek() const { return FTokens[FPos]; }
  // The position stays on the final End token, so Peek remains within the list however often Take
  // is called.
  Token Take() { return FTokens[FPos < FTokens.size() - 1 ? FPos++ : FPos]; }
  bool IsWord(const char* w) const { return Peek().Kind == Tok::Name && SameText(Peek().Text, w); }
  bool IsOp(const char* op) const { return Peek().Kind == Tok::Op && Peek().Text == op; }
  std::string Found() const {
    return Peek().Kind == Tok::End ? std::string("end of expression") : "'" + Peek().Text + "'";
  }
  void Expect(Tok k) {
    if (Peek().Kind != k) {
      if (k == Tok::RParen) DatabaseErrorFmt(SExprNoRParen, Found());
      DatabaseErrorFmt(SExprExpected, Found());
    }
    Take();
  }

  NodePtr Binary(Kind k, NodePtr l, NodePtr r, std::string op = {}) {
    NodePtr n = Make(k);
    n->Op = std::move(op);
    Adopt(*n, std::move(l));
    Adopt(*n, std::move(r));
    return n;
  }

  // Counts one level of nesting for the life of the guard.
  struct Nesting {
    explicit Nesting(int& Level) : FLevel(Level) {
      // Counted while going down, before any tree exists: the depth check in Adopt runs only once
      // a child is complete, too late to stop the parser's own recursion.
      if (++FLevel > kMaxNesting) DatabaseError(SExprTooComplex);
    }
    ~Nesting() { --FLevel; }
    int& FLevel;
  };

  // The loop makes OR left-associative, and taking its operands from ParseAnd makes AND bind
  // tighter. Parentheses and function arguments come back in here, so each such level costs one
  // count of nesting, as does the outermost call.
  NodePtr ParseOr() {
    Nesting guard(FNesting);
    NodePtr l = ParseAnd();
    while (IsWord("OR")) {
      Take();
      l = Binary(Kind::Or, std::move(l), ParseAnd());
    }
    return l;
  }

  NodePtr ParseAnd() {
    NodePtr l = ParseNot();
    while (IsWord("AND")) {
      Take();
      l = Binary(Kind::And, std::move(l), ParseNot());
    }
    return l;
  }

  // NOT covers a whole comparison but stops before AND, so NOT a = 1 AND b = 2 reads as (NOT a =
  // 1) AND b = 2.
  NodePtr ParseNot() {
    if (IsWord("NOT")) {
      Take();
      Nesting guard(FNesting);
      NodePtr n = Make(Kind::Not);
      Adopt(*n, ParseNot());
      return n;
    }
    return ParseCompare();
  }

  // Takes at most one comparison, IS, IN or LIKE after the left operand. With none of them the
  // operand itself is returned, which lets a bare Boolean field serve as a condition.
  NodePtr ParseCompare() {
    NodePtr l = ParseAdd();
    if (Peek().Kind == Tok::Op &&
        (IsOp("=") || IsOp("<>") || IsOp("<") || IsOp(">") || IsOp("<=") || IsOp(">="))) {
      std::string op = Take().Text;
      return Binary(Kind::Compare, std::move(l), ParseAdd(), op);
    }
    if (IsWord("IS")) {
      Take();
      NodePtr n = Make(Kind::IsNull);
      if (IsWord("NOT")) {
        Take();
        n->Negate = true;
      }
      if (!IsWord("NULL")) DatabaseErrorFmt(SExprExpected, Found());
      Take();
      Adopt(*n, std::move(l));
      return n;
    }
    bool negate = false;
    // A NOT after an operand belongs to IN or LIKE and is kept in Negate instead of a Not node,
    // because the two differ on a null operand: see Truth.
    if (IsWord("NOT")) {
      Take();
      negate = true;
      if (!IsWord("IN") && !IsWord("LIKE")) DatabaseErrorFmt(SExprExpected, Found());
    }
    if (IsWord("IN")) {
      Take();
      NodePtr n = Make(Kind::In);
      n->Negate = negate;
      Adopt(*n, std::move(l));
      Expect(Tok::LParen);
      // The first item is parsed unconditionally, so an empty list is an error.
      Adopt(*n, ParseAdd());
      while (Peek().Kind == Tok::Comma) {
        Take();
        Adopt(*n, ParseAdd());
      }
      Expect(Tok::RParen);
      return n;
    }
    if (IsWord("LIKE")) {
      Take();
      NodePtr n = Binary(Kind::Like, std::move(l), ParseAdd());
      n->Negate = negate;
      return n;
    }
    return l;
  }

  // Folds from the left, so 10 - 4 - 3 becomes (10 - 4) - 3, which is 3.
  NodePtr ParseAdd() {
    NodePtr l = ParseMul();
    while (IsOp("+") || IsOp("-")) {
      std::string op = Take().Text;
      l = Binary(Kind::Arith, std::move(l), ParseMul(), op);
    }
    return l;
  }

  NodePtr ParseMul() {
    NodePtr l = ParseUnary();
    while (IsOp("*") || IsOp("/")) {
      std::string op = Take().Text;
      l = Binary(Kind::Arith, std::move(l), ParseUnary(), op);
    }
    return l;
  }

  // A sign binds tighter than * and /, so -2 * 3 is (-2) * 3. Minus signs may be repeated, each
  // one adding a nesting level.
  NodePtr ParseUnary() {
    if (IsOp("-")) {
      Take();
      Nesting guard(FNesting);
      NodePtr n = Make(Kind::Neg);
      Adopt(*n, ParseUnary());
      return n;
    }
    // A plus leaves no node and must stand directly before a primary: -+5 is accepted, +-5 is not.
    if (IsOp("+")) Take();
    return ParsePrimary();
  }

  NodePtr Const(Variant v) {
    NodePtr n = Make(Kind::Const);
    n->Value = std::move(v);
    return n;
  }

  NodePtr FieldNode(const std::string& name) {
    NodePtr n = Make(Kind::Field);
    // The node keeps a plain pointer to a field it does not own, so the expression must not be
    // evaluated once that field has been freed.
    n->FieldRef = FDataSet->FieldByName(name);
    return n;
  }

  NodePtr ParsePrimary() {
    Token t = Peek();
    switch (t.Kind) {
      case Tok::String:
        Take();
        return Const(Variant(t.Text));
      case Tok::Number: {
        Take();
        int64_t i;
        // Whole numbers take the smallest type that holds them: 5 is stored in 32 bits and
        // 3000000000 in 64. One too large for 64 bits falls through to the floating-point branch.
        if (t.Text.find_first_of(".eE") == std::string::npos && TryStrToInt64(t.Text, i))
          return i >= INT32_MIN && i <= INT32_MAX ? Const(Variant(static_cast<int32_t>(i)))
                                                  : Const(Variant(i));
        double d;
        // Invariant settings keep the point as the decimal mark whatever the user's locale.
        if (!TryStrToFloat(t.Text, d, InvariantFormatSettings()))
          DatabaseErrorFmt(SExprExpected, "'" + t.Text + "'");
        return Const(Variant(d));
      }
      case Tok::Field:
        Take();
        return FieldNode(t.Text);
      case Tok::LParen: {
        Take();
        NodePtr n = ParseOr();
        Expect(Tok::RParen);
        return n;
      }
      case Tok::Name: {
        Take();
        // The constants are tested before functions and fields, so a field with one of these names
        // can be reached only in brackets or double quotes. Other names count as functions when a
        // parenthesis follows, hence GETDATE needs its ().
        if (SameText(t.Text, "NULL")) return Const(Null());
        if (SameText(t.Text, "TRUE")) return Const(Variant(true));
        if (SameText(t.Text, "FALSE")) return Const(Variant(false));
        if (Peek().Kind == Tok::LParen) return ParseFunction(t.Text);
        return FieldNode(t.Text);
      }
      default:
        DatabaseErrorFmt(SExprExpected, Found());
    }
  }

  NodePtr ParseFunction(const std::string& name) {
    static const struct {
      const char* Name;
      int MinArgs, MaxArgs;
    } kFunctions[] = {{"UPPER", 1, 1},     {"LOWER", 1, 1},     {"TRIM", 1, 1},   {"TRIMLEFT", 1, 1},
                      {"TRIMRIGHT", 1, 1}, {"SUBSTRING", 2, 3}, {"YEAR", 1, 1},   {"MONTH", 1, 1},
                      {"DAY", 1, 1},       {"HOUR", 1, 1},      {"MINUTE", 1, 1}, {"SECOND", 1, 1},
                      {"DATE", 1, 1},      {"TIME", 1, 1},      {"GETDATE", 0, 0}};
    std::string upper = UpperCase(name);
    const auto* entry = std::find_if(std::begin(kFunctions), std::end(kFunctions),
                                    [&](const auto& f) { return upper == f.Name; });
    if (entry == std::end(kFunctions)) DatabaseErrorFmt(SExprBadFunction, name);
    NodePtr n = Make(Kind::Func);
    n->Op = upper;
    Expect(Tok::LParen);
    if (Peek().Kind != Tok::RParen) {
      Adopt(*n, ParseOr());
      while (Peek().Kind == Tok::Comma) {
        Take();
        Adopt(*n, ParseOr());
      }
    }
    Expect(Tok::RParen);
    int count = static_cast<int>(n->Kids.size());
    // Counts are checked here once, which lets Function read its operands by index without testing
    // for them. A new table entry also needs a branch there.
    if (count < entry->MinArgs || count > entry->MaxArgs) DatabaseErrorFmt(SExprArgCount, name);
    return n;
  }

  TDataSet* FDataSet;
  std::vector<Token> FTokens;
  size_t FPos = 0;
  int FNesting = 0;
};

// Null counts as false, so there is no third logical state. With a null, a <> 1 is false, while
// NOT (a = 1) is true, because the inner comparison gives false and is then inverted.
bool Truth(const Variant& v) {
  if (VarIsNull(v) || VarIsEmpty(v)) return false;
  return v.AsBoolean();
}

// SQL LIKE with % and _, by backtracking to the last % only (linear in
// each of the two lengths together).
bool LikeMatch(const std::string& S, const std::string& P) {
  // The variables star and mark remember the last % and where its match now ends; on a mismatch
  // that % takes one more byte and matching resumes after it. For abcbd against a%bd, the b at
  // index 1 fails on the following c, the % grows to cover bc, and the final bd then matches.
  size_t s = 0, p = 0, star = std::string::npos, mark = 0;
  while (s < S.size()) {
    if (p < P.size() && (P[p] == '_' || P[p] == S[s])) {
      ++s;
      ++p;
    } else if (p < P.size() && P[p] == '%') {
      star = p++;
      mark = s;
    } else if (star != std::string::npos) {
      p = star + 1;
      s = ++mark;
    } else {
      return false;
    }
  }
  while (p < P.size() && P[p] == '%') ++p;
  return p == P.size();
}

class TParsedFilter : public TFilterExpression {
 public:
  TParsedFilter(NodePtr root, TFilterOptions options) : FRoot(std::move(root)), FOptions(options) {}
  bool Evaluate() override { return Truth(Value()); }
  Variant Value() override {
    // Variant conversion errors become a database error about the filter; other exceptions pass
    // through unchanged.
    try {
      return Eval(*FRoot);
    } catch (const EVariantError&) {
      DatabaseError(SExprTypeMismatch);
    }
  }

 private:
  bool NoCase() const { return FOptions.Contains(foCaseInsensitive); }

  // Text on either side makes a text comparison when the other side is text
  // too (a text field, a text constant or a text function).
  static bool TextValue(const Node& n, const Variant& v) {
    if (n.K == Kind::Field) return IsTextField(n.FieldRef);
    return VarIsStr(v);
  }

  bool CompareValues(const Node& ln, const Variant& l, const Node& rn, const Variant& r,
                     const std::string& op) {
    // A null on either side makes every comparison false, <> included.
    if (VarIsNull(l) || VarIsNull(r)) return false;
    if (TextValue(ln, l) && TextValue(rn, r)) {
      std::string a = VarToStr(l), b = VarToStr(r);
      if (NoCase()) {
        a = AnsiUpperCase(a);
        b = AnsiUpperCase(b);
      }
      // A trailing * in a constant on the right asks for a prefix match: Name = 'ab*' accepts abc,
      // and <> rejects it. A * that comes from a field or a function is compared literally. IN
      // passes "=" here, so its constant items follow the same rule.
      if ((op == "=" || op == "<>") && rn.K == Kind::Const && !FOptions.Contains(foNoPartialCompare) &&
          !b.empty() && b.back() == '*') {
        std::string prefix = b.substr(0, b.size() - 1);
        bool match = a.compare(0, prefix.size(), prefix) == 0 && a.size() >= prefix.size();
        return op == "=" ? match : !match;
      }
      if (op == "=") return a == b;
      if (op == "<>") return a != b;
      // Order uses the locale's collation, while = and <> above compare the bytes.
      int c = AnsiCompareStr(a, b);
      if (op == "<") return c < 0;
      if (op == ">") return c > 0;
      if (op == "<=") return c <= 0;
      return c >= 0;
    }
    TVarOp vop = op == "="    ? opCmpEq
                 : op == "<>" ? opCmpNe
                 : op == "<"  ? opCmpLt
                 : op == ">"  ? opCmpGt
                 : op == "<=" ? opCmpLe
                              : opCmpGe;
    return VarCompare(l, r, vop);
  }

  Variant Eval(const Node& n) {
    switch (n.K) {
      case Kind::Const:
        return n.Value;
      case Kind::Field:
        return n.FieldRef->AsVariant();
      case Kind::Not:
        return Variant(!Truth(Eval(*n.Kids[0])));
      case Kind::Neg:
        return VarNeg(Eval(*n.Kids[0]));
      case Kind::And:
        // The right operand is evaluated only when the left one is true, so an early false also
        // avoids a type mismatch on the right. Or below likewise skips its right side after a true
        // left.
        return Variant(Truth(Eval(*n.Kids[0])) && Truth(Eval(*n.Kids[1])));
      case Kind::Or:
        return Variant(Truth(Eval(*n.Kids[0])) || Truth(Eval(*n.Kids[1])));
      case Kind::Compare: {
        Variant l = Eval(*n.Kids[0]), r = Eval(*n.Kids[1]);
        return Variant(CompareValues(*n.Kids[0], l, *n.Kids[1], r, n.Op));
      }
      case Kind::Arith: {
        Variant l = Eval(*n.Kids[0]), r = Eval(*n.Kids[1]);
        TVarOp op = n.Op == "+" ? opAdd : n.Op == "-" ? opSubtract : n.Op == "*" ? opMultiply : opDivide;
        return VarOp(l, r, op);
      }
      case Kind::IsNull: {
        bool isNull = VarIsNull(Eval(*n.Kids[0]));
        return Variant(n.Negate ? !isNull : isNull);
      }
      case Kind::In: {
        Variant l = Eval(*n.Kids[0]);
        bool found = false;
        for (size_t i = 1; i < n.Kids.size() && !found; ++i)
          found = CompareValues(*n.Kids[0], l, *n.Kids[i], Eval(*n.Kids[i]), "=");
        // Tested before Negate is applied, so a null value gives false for both IN and NOT IN. A
        // null item in the list just never matches: 2 NOT IN (1, NULL) is true.
        if (VarIsNull(l)) return Variant(false);
        return Variant(n.Negate ? !found : found);
      }
      case Kind::Like: {
        Variant l = Eval(*n.Kids[0]), r = Eval(*n.Kids[1]);
        // As with IN, a null operand gives false for NOT LIKE too.
        if (VarIsNull(l) || VarIsNull(r)) return Variant(false);
        std::string a = VarToStr(l), p = VarToStr(r);
        if (NoCase()) {
          a = AnsiUpperCase(a);
          p = AnsiUpperCase(p);
        }
        bool match = LikeMatch(a, p);
        return Variant(n.Negate ? !match : match);
      }
      case Kind::Func:
        return Function(n);
    }
    return Null();
  }

  Variant Function(const Node& n) {
    const std::string& f = n.Op;
    // Must come before the first operand is read, since GETDATE has none.
    if (f == "GETDATE") return VarFromDateTime(Now());
    Variant a = Eval(*n.Kids[0]);
    // A null first argument makes the result null, which spares every conversion below from
    // handling it.
    if (VarIsNull(a)) return Null();
    if (f == "UPPER") return Variant(AnsiUpperCase(VarToStr(a)));
    if (f == "LOWER") return Variant(AnsiLowerCase(VarToStr(a)));
    if (f == "TRIM") return Variant(Trim(VarToStr(a)));
    if (f == "TRIMLEFT") return Variant(TrimLeft(VarToStr(a)));
    if (f == "TRIMRIGHT") return Variant(TrimRight(VarToStr(a)));
    if (f == "SUBSTRING") {
      std::string s = VarToStr(a);
      int from = Eval(*n.Kids[1]).AsInteger();
      // Without a count, the full length is used, which is enough to reach the end from any
      // starting point within the text.
      int count = n.Kids.size() > 2 ? Eval(*n.Kids[2]).AsInteger() : static_cast<int>(s.size());
      return Variant(Copy(s, from, count));
    }
    // Only the date and time functions get this far, so the argument must convert to a date; a
    // failed Variant conversion is reported by Value as a type mismatch.
    TDateTime dt = VarToDateTime(a);
    if (f == "DATE") return VarFromDateTime(DateOf(dt));
    if (f == "TIME") return VarFromDateTime(TimeOf(dt));
    Word y, mo, d, h, mi, s, ms;
    DecodeDateTime(dt, y, mo, d, h, mi, s, ms);
    if (f == "YEAR") return Variant(static_cast<int32_t>(y));
    if (f == "MONTH") return Variant(static_cast<int32_t>(mo));
    if (f == "DAY") return Variant(static_cast<int32_t>(d));
    if (f == "HOUR") return Variant(static_cast<int32_t>(h));
    if (f == "MINUTE") return Variant(static_cast<int32_t>(mi));
    // SECOND is the only name left at this point. A new function without its own branch above
    // would end up here and return seconds.
    return Variant(static_cast<int32_t>(s));
  }

  NodePtr FRoot;
  TFilterOptions FOptions;
};

}  // namespace

// The parser and its tokens last only for this call; the tree moves into the returned object,
// which the caller owns. The options do not affect parsing and are consulted at each evaluation.
std::unique_ptr<TFilterExpression> TFilterExpression::Parse(TDataSet* DataSet, const std::string& Text,
                                                            TFilterOptions Options) {
  Parser parser(DataSet, Text);
  return std::make_unique<TParsedFilter>(parser.ParseAll(), Options);
}

// The style sheet (screen and print) and the script.  The script only adds what needs one: the
// copy button.  Every page reads the same without it.
#include "serve/assets.h"

namespace serve {
namespace {

// Colours are named once as variables in :root and the rules refer to them, so the dark scheme
// only has to redefine the variables. The print block sets some of them again and must stay last:
// at equal specificity the later rule wins, which gives black ink on white paper even where the
// dark scheme applies too. Class names are a contract with the HTML: CodeHtml writes line and n,
// and a coloured piece takes its class from highlight::StyleName. The line ids let .line:target
// tint the line that a link such as #L12 names, and user-select: none keeps the numbers out of a
// selection made by hand.
constexpr std::string_view kStyleSheet = R"css(:root {
  --ink: #1d2328; --paper: #fcfcfa; --faint: #6b7378; --rule: #d9dcd6; --bar: #243b4a;
  --link: #1f5f8b; --mark: #ffe27a;
  --keyword: #7a1f8b; --comment: #5b7f3a; --string: #a3441c; --number: #1f6f8b;
  --preprocessor: #8b5a1f; --type: #1f4f8b;
}
@media (prefers-color-scheme: dark) {
  :root {
    --ink: #dde3e6; --paper: #15191c; --faint: #93a0a8; --rule: #2f373d; --bar: #0e2230;
    --link: #7db8e0; --mark: #6b5a12;
    --keyword: #d69be0; --comment: #8fb86b; --string: #e49a6b; --number: #6bc2e0;
    --preprocessor: #e0b46b; --type: #8fb0ee;
  }
}
* { box-sizing: border-box; }
body { margin: 0; color: var(--ink); background: var(--paper);
  font: 15px/1.45 system-ui, -apple-system, "Segoe UI", sans-serif; }
a { color: var(--link); text-decoration: none; }
a:hover { text-decoration: underline; }
.bar { display: flex; gap: 1em; align-items: center; padding: .5em 1em; background: var(--bar); }
.bar .home { color: #fff; font-weight: 700; letter-spacing: .05em; }
.search { display: flex; flex: 1; gap: .4em; max-width: 48em; }
.search input { flex: 1; padding: .35em .6em; border: 1px solid var(--rule); border-radius: 4px;
  font: inherit; }
.search button, .tools a, .tools button { padding: .35em .8em; border: 1px solid var(--rule);
  border-radius: 4px; background: var(--paper); color: var(--ink); font: inherit;
  cursor: pointer; }
main { padding: 1em 1.5em 3em; max-width: 80em; }
h1 { font-size: 1.35em; margin: .3em 0 .6em; }
h1 small { color: var(--faint); font-weight: 400; font-size: .7em; }
table.list { border-collapse: collapse; width: 100%; }
table.list th, table.list td { text-align: left; padding: .3em .6em;
  border-bottom: 1px solid var(--rule); vertical-align: top; }
table.list th { font-weight: 600; white-space: nowrap; }
table.list th a.current { color: var(--ink); }
table.list td.count, table.list td.date, table.list td.num { white-space: nowrap; }
table.list td.count { text-align: right; }
.note { color: var(--faint); }
.error { color: #b3261e; }
dl.head { display: grid; grid-template-columns: max-content 1fr; gap: .1em 1em; margin: 0 0 1em; }
dl.head dt { color: var(--faint); }
dl.head dd { margin: 0; }
.tools { display: flex; gap: .5em; margin: 0 0 .8em; }
pre.code { margin: 0; padding: .6em 0; overflow-x: auto; border: 1px solid var(--rule);
  border-radius: 4px; font: 13.5px/1.4 "DejaVu Sans Mono", Menlo, Consolas, monospace;
  tab-size: 8; }
pre.code .line { display: inline-block; min-width: 100%; padding-right: 1em; }
pre.code .line:target { background: rgba(255, 226, 122, .35); }
pre.code .n { display: inline-block; width: 4.5em; padding-right: 1em; margin-right: .8em;
  text-align: right; color: var(--faint); border-right: 1px solid var(--rule);
  user-select: none; }
mark { background: var(--mark); color: inherit; border-radius: 2px; }
.printhead { display: none; }
.keyword { color: var(--keyword); font-weight: 600; }
.comment { color: var(--comment); font-style: italic; }
.string { color: var(--string); }
.number { color: var(--number); }
.preprocessor { color: var(--preprocessor); }
.type { color: var(--type); }
ol.results { padding-left: 1.5em; }
ol.results li { margin: 0 0 1em; }
ol.results .where { color: var(--faint); font-size: .9em; }
ol.results pre { margin: .3em 0 0; font: 13px/1.35 "DejaVu Sans Mono", monospace;
  white-space: pre-wrap; color: var(--faint); }
@media print {
  :root { --ink: #000; --paper: #fff; --faint: #444; --rule: #999; --mark: #ddd; }
  body { font-size: 10pt; }
  .bar, .tools, .noprint, .hits { display: none; }
  main { padding: 0; max-width: none; }
  /* Fixed, it repeats at the top of every printed page. */
  .printhead { display: block; position: fixed; top: 0; left: 0; right: 0; padding-bottom: 2pt;
    border-bottom: .5pt solid #999; font-size: 8pt; color: #444; background: #fff; }
  @page { margin: 18mm 14mm 14mm; }
  article.snippet { padding-top: 14pt; }
  h1 { font-size: 13pt; }
  pre.code { border: 0; overflow: visible; white-space: pre-wrap; font-size: 8.5pt; }
  pre.code .line { break-inside: avoid; }
  pre.code .n { width: 3.5em; }
  a { color: inherit; }
}
)css";

// Building the button waits for DOMContentLoaded, when the elements it looks for exist, and stops
// quietly on a page without .tools or pre.code. The text comes from the .line .text spans that
// OpenLine writes beside each number, so renaming or nesting them differently there breaks
// copying. Lines are joined with a line feed and end with one, whatever breaks the source had:
// lines a and b give "a\nb\n". The clipboard call stands inside the try, so a refusal and a
// browser that offers no navigator.clipboard both end in "Copy failed"; the label returns after
// 1500 ms.
constexpr std::string_view kScript =
    R"js(// The copy button of a snippet page: the code's text, without the line numbers.
"use strict";
document.addEventListener("DOMContentLoaded", () => {
  const tools = document.querySelector(".tools");
  const code = document.querySelector("pre.code");
  if (!tools || !code) return;
  const button = document.createElement("button");
  button.type = "button";
  button.className = "copy";
  button.textContent = "Copy";
  button.addEventListener("click", async () => {
    const lines = Array.from(code.querySelectorAll(".line .text"), (t) => t.textContent);
    const text = lines.join("\n") + "\n";
    try {
      await navigator.clipboard.writeText(text);
      button.textContent = "Copied";
    } catch (e) {
      button.textContent = "Copy failed";
    }
    setTimeout(() => { button.textContent = "Copy"; }, 1500);
  });
  tools.prepend(button);
});
)js";

}  // namespace

// Names are compared whole and case-sensitively, without any path in front. The views put into the
// asset point at string literals, so they stay valid for the whole run and the caller has nothing
// to free.
bool FindAsset(std::string_view name, Asset& asset) {
  if (name == "quib.css") {
    asset = {"text/css; charset=utf-8", kStyleSheet};
    return true;
  }
  if (name == "quib.js") {
    // The type has to be a JavaScript one, since browsers may refuse a script served as something
    // else.
    asset = {"text/javascript; charset=utf-8", kScript};
    return true;
  }
  // The asset is left as the caller passed it, so its fields mean something only after true.
  return false;
}

}  // namespace serve

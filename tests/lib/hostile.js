// Hostile text for the fault tests: markup, quotes, control characters,
// characters outside the BMP, lone surrogates and very long strings, and a
// check that no markup of it became elements. The functions are
// self-contained so that the same code runs in node and in a page
// (HOSTILE_SOURCE defines them there); compare such strings inside the page,
// since a lone surrogate does not survive every JSON carriage (asciiEscape
// gives a text that does).
'use strict';

// One field's text: a tag naming the field, then every kind of trouble.
function hostileText(tag) {
  var markup = '<img src=x onerror="window.__xss=(window.__xss||0)+1"><b class="hx">b</b>' +
    '<script>window.__xss=1</script><svg class="hx" onload="window.__xss=1"></svg>&amp;&lt;&#60;<!--';
  var quotes = '"\'`\\ ${__xss} </textarea></option></title></style> ]]> %s {{x}}';
  var controls = '\u0000\u0001\u0007\b\t\u000b\f\u001b\u007f\u0085\u200b\u200e\u202e\u2028\u2029\ufeff\ufffe\uffff';
  var lines = 'a\r\nb\rc\nd';
  var outsideBmp = '\u{1F3AF}\u{1D11E}\u{1F600}\u{1F9EA}\u{2070E}\u{10FFFD}';
  var lone = '\ud800|\udfff|\udbff\udbff';
  return tag + markup + quotes + controls + lines + outsideBmp + lone;
}

// The same on one line, for fields read line by line.
function hostileLine(tag) {
  return hostileText(tag).replace(/[\r\n\u2028\u2029]/g, ' ');
}

// A very long text of the same kinds: about 200 UTF-16 units a repeat, 300
// repeats unless told (web storage holds a few MB in all).
function longHostile(tag, repeats) {
  return tag + new Array((repeats || 300) + 1).join(hostileLine('|') + 'word ') + hostileText('|end');
}

// What markup of the hostile texts turned into elements or ran in `doc`.
function markupFound(doc) {
  var win = doc.defaultView || window;
  return {
    hx: doc.querySelectorAll('.hx').length,
    img: doc.querySelectorAll('img[src="x"]').length,
    scripts: [].filter.call(doc.querySelectorAll('script'), function (s) { return !s.src; }).length,
    xss: win.__xss === undefined ? null : String(win.__xss),
  };
}

// A text with every UTF-16 unit outside printable ASCII written \uXXXX.
function asciiEscape(s) {
  return String(s).replace(/[^\x20-\x7e]/g, function (c) {
    return '\\u' + ('000' + c.charCodeAt(0).toString(16)).slice(-4);
  });
}

const HOSTILE_SOURCE = [hostileText, hostileLine, longHostile, markupFound, asciiEscape]
  .map((fn) => `window.${fn.name} = ${fn.toString()};`).join('\n');

module.exports = { hostileText, hostileLine, longHostile, markupFound, asciiEscape, HOSTILE_SOURCE };

import { describe, expect, it } from 'vitest';
import { sanitizeAboutHtml } from './sanitizeAboutHtml';

describe('sanitizeAboutHtml', () => {
  it.each([
    ['empty input', '', ''],
    ['plain text', '<p>Hello <b>there</b></p>', '<p>Hello <b>there</b></p>'],
    ['a script with its content', '<p>a</p><script>alert(1)</script><p>b</p>', '<p>a</p><p>b</p>'],
    ['embedded frames and forms', '<iframe src="https://x"></iframe><form action="/x"><input></form><object></object><embed>', ''],
    ['head-like elements in the body', '<link rel="stylesheet" href="x.css"><meta http-equiv="refresh" content="0"><base href="https://evil/">ok', 'ok'],
    ['noscript and style elements', '<noscript>n</noscript><style>body{display:none}</style>text', 'text'],
    ['event attributes in any case', '<img src="a.png" onerror="x()" OnLoad="y()">', '<img src="a.png">'],
    ['javascript links', '<a href=" JavaScript:alert(1)">x</a>', '<a>x</a>'],
    ['data and vbscript sources', '<img src="data:image/png;base64,AA"><a href="vbscript:x">v</a>', '<img><a>v</a>'],
    ['safe schemes', '<a href="HTTPS://a.b/">1</a><a href="mailto:a@b">2</a><a href="tel:+1">3</a>', '<a href="HTTPS://a.b/">1</a><a href="mailto:a@b">2</a><a href="tel:+1">3</a>'],
    ['fragments and relative links', '<a href="#top">t</a><a href="/docs/x">d</a><a href="page.html">p</a>', '<a href="#top">t</a><a href="/docs/x">d</a><a href="page.html">p</a>'],
    ['dangerous inline styles', '<p style="background: URL (x)">a</p><p style="width: expression(1)">b</p><p style="@import x">c</p>', '<p>a</p><p>b</p><p>c</p>'],
    ['harmless inline styles', '<p style="color: red">a</p>', '<p style="color: red">a</p>'],
    ['formaction on buttons', '<button formaction="javascript:x">b</button>', '<button>b</button>'],
    ['svg xlink:href', '<svg><a xlink:href="javascript:x">s</a></svg>', '<svg><a>s</a></svg>'],
  ])('%s', (_name, input, output) => {
    expect(sanitizeAboutHtml(input)).toBe(output);
  });

  it.each([
    ['MathML around raw text', '<math><mtext><table><mglyph><xmp><!--</xmp><img title="--&gt;&lt;/mglyph&gt;&lt;style&gt;*{display:none}&lt;/style&gt;">'],
    ['MathML around a style', '<math><mtext><table><mglyph><style><!--</style><img title="--&gt;&lt;/mglyph&gt;&lt;img src=1 onerror=alert(1)&gt;">'],
    ['SVG around a style', '<svg></p><style><a id="</style><img src=1 onerror=alert(1)>">'],
  ])('markup that parses differently the second time: %s', (_name, input) => {
    const output = sanitizeAboutHtml(input);
    // As the page shows it: parsed once more.
    const shown = document.createElement('div');
    shown.innerHTML = output;
    expect(shown.querySelector('style, script, form, iframe, [onerror], [onload]')).toBeNull();
    expect(sanitizeAboutHtml(output)).toBe(output);
  });
});

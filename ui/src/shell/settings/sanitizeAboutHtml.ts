// The About page comes from the network: keep its text and safe links, drop anything active.

const DROPPED_ELEMENTS = new Set([
  'script', 'iframe', 'object', 'embed', 'link', 'meta', 'base', 'form', 'noscript',
  // With inline styles allowed by the page policy a style sheet could restyle or cover the app.
  'style',
]);
const URL_ATTRIBUTES = ['href', 'src', 'xlink:href', 'action', 'formaction'];
const SAFE_SCHEMES = new Set(['http', 'https', 'mailto', 'tel']);
const SCHEME = /^([a-z][a-z0-9+.-]*):/i;
const UNSAFE_STYLE = /url\s*\(|expression\s*\(|@import/i;

function isSafeUrl(value: string): boolean {
  const trimmed = value.trim();
  if (trimmed.startsWith('#')) return true;
  const scheme = SCHEME.exec(trimmed);
  return !scheme || SAFE_SCHEMES.has(scheme[1]!.toLowerCase());
}

// One pass: parse, drop what is active, serialise.
function sanitizeOnce(html: string): string | null {
  let doc: Document;
  try {
    // An explicit body start keeps leading elements (noscript, style, meta) in the body, where they are visited.
    doc = new DOMParser().parseFromString('<!doctype html><body>' + html, 'text/html');
  } catch {
    return null;
  }
  for (const element of Array.from(doc.body.querySelectorAll('*'))) {
    if (DROPPED_ELEMENTS.has(element.localName.toLowerCase())) {
      element.remove();
      continue;
    }
    for (const attribute of Array.from(element.attributes)) {
      const name = attribute.name.toLowerCase();
      if (
        name.startsWith('on') ||
        (URL_ATTRIBUTES.includes(name) && !isSafeUrl(attribute.value)) ||
        (name === 'style' && UNSAFE_STYLE.test(attribute.value))
      ) {
        element.removeAttribute(attribute.name);
      }
    }
  }
  return doc.body.innerHTML;
}

// The page parses the result once more. Markup that parses differently the
// second time (HTML inside MathML or SVG can) could bring back what a pass
// removed, so passes repeat until the text no longer changes; text that
// does not settle is dropped.
const MAX_PASSES = 4;

export function sanitizeAboutHtml(html: string): string {
  if (!html) return '';
  let text = html;
  for (let pass = 0; pass < MAX_PASSES; pass += 1) {
    const next = sanitizeOnce(text);
    if (next === null) return '';
    if (next === text) return text;
    text = next;
  }
  return '';
}

import { useEffect, useState, type MouseEvent } from 'react';
import { ModalFrame } from '../ModalFrame';
import { Spinner } from '../LoadingFallback';
import { fetchAboutPage } from '../api';
import { openerPlugin } from '../plugins';
import { failureText } from '../actionResult';
import { sanitizeAboutHtml } from './sanitizeAboutHtml';
import { ABOUT_PAGE } from '../buildSettings';


/** The page's HTML: the `html` field of a JSON answer, else the whole answer. */
export function aboutHtmlFrom(answer: unknown): string {
  const text = typeof answer === 'string' ? answer : '';
  try {
    const parsed: unknown = JSON.parse(text);
    if (parsed && typeof parsed === 'object' && typeof (parsed as { html?: unknown }).html === 'string') {
      return (parsed as { html: string }).html;
    }
  } catch {
    // Not JSON: the text is the page.
  }
  return text;
}

export function AboutDialog({ open, onClose, pageUrl = ABOUT_PAGE }: { open: boolean; onClose: () => void; pageUrl?: string }) {
  const [html, setHtml] = useState('');
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState('');

  useEffect(() => {
    if (!open || !pageUrl) return;
    let current = true;
    setLoading(true);
    setError('');
    setHtml('');
    fetchAboutPage(pageUrl).then(
      (answer) => {
        if (current) setHtml(sanitizeAboutHtml(aboutHtmlFrom(answer)));
      },
      (failure: unknown) => {
        if (current) setError(failureText(failure, 'Failed to load About page.'));
      },
    ).finally(() => {
      if (current) setLoading(false);
    });
    return () => {
      current = false;
    };
  }, [open, pageUrl]);

  const onContentClick = (event: MouseEvent<HTMLDivElement>) => {
    const anchor = (event.target as Element | null)?.closest?.('a');
    const href = anchor?.getAttribute('href');
    if (!href || href.startsWith('#')) return;
    let url: URL;
    try {
      url = new URL(href, pageUrl);
    } catch {
      return;
    }
    if (url.protocol !== 'http:' && url.protocol !== 'https:') return;
    event.preventDefault();
    // Web links go to the system browser only; the app window never navigates away.
    openerPlugin.openUrl(url.href).catch((failure: unknown) => console.warn('Failed to open link in OS browser:', failure));
  };

  return (
    <ModalFrame
      open={open}
      onClose={onClose}
      title="About"
      size="lg"
      footer={
        <button type="button" className="btn btn-sm" onClick={onClose}>
          Close
        </button>
      }
    >
      {!pageUrl ? (
        <p className="text-sm">
          No About page is configured. Set <code>ABOUT_PAGE</code> in your <code>.env</code> file.
        </p>
      ) : loading ? (
        <div className="flex items-center gap-2 text-sm" role="status">
          <Spinner />
          Loading...
        </div>
      ) : error ? (
        <p className="text-sm text-error">{error}</p>
      ) : (
        <div className="about-html" onClick={onContentClick} dangerouslySetInnerHTML={{ __html: html }} />
      )}
    </ModalFrame>
  );
}

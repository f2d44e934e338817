// The terminal slot of the main layout: the terminal view with the xterm.js
// widget. Loaded on first use, so xterm.js is not part of the start-up bundle.
import type { TerminalProps } from '../shell/featureSlots';
import { TerminalView } from './TerminalView';
import { createXtermWidget } from './xtermWidget';

export default function Terminal(props: TerminalProps) {
  return <TerminalView {...props} createWidget={createXtermWidget} />;
}

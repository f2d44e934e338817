// The developer auto-connect view with the xterm.js widget (?auto=1, development builds only).
import { AutoTerminalView } from './AutoTerminalView';
import { createXtermWidget } from './xtermWidget';

export default function AutoTerminal() {
  return <AutoTerminalView createWidget={createXtermWidget} />;
}

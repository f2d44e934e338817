// Theme, fonts and notifications. The theme and fonts apply through their
// contexts; the font slider applies its value a second after the last move.
import { useEffect, useRef, useState } from 'react';
import { ALargeSmall, Bell, Palette, RotateCcw, Type } from 'lucide-react';
import { useThemeContext } from '../ThemeProvider';
import { useFontContext } from '../FontContextProvider';
import { settingsStore } from '../settingsStore';
import { findTheme } from '../themes';
import { DEFAULT_FONT_SIZE, FONT_CHOICES, MAX_FONT_SIZE, MIN_FONT_SIZE } from '../fonts';
import { SettingRow, SettingsSection, Switch } from './SettingsSection';
import { ThemeDots, ThemePicker } from './ThemePicker';

const FONT_APPLY_DELAY_MS = 1000;

export function AppearanceSection({ notifications, onNotifications }: { notifications: boolean; onNotifications: (on: boolean) => void }) {
  const { theme, setTheme } = useThemeContext();
  const { fontSize, fontFamily, setFontSize, setFontFamily, resetFonts } = useFontContext();
  const [pickerOpen, setPickerOpen] = useState(false);

  const [pendingSize, setPendingSize] = useState(fontSize);
  const fontTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => {
    setPendingSize(fontSize);
    clearTimeout(fontTimer.current);
  }, [fontSize]);
  useEffect(() => () => clearTimeout(fontTimer.current), []);
  const onSlide = (size: number) => {
    setPendingSize(size);
    clearTimeout(fontTimer.current);
    fontTimer.current = setTimeout(() => setFontSize(size), FONT_APPLY_DELAY_MS);
  };

  const chooseTheme = (name: string) => {
    setTheme(name);
    setPickerOpen(false);
    settingsStore.setThemeName(name).catch((error: unknown) => console.warn('Persist theme failed:', error));
  };

  const themeLabel = findTheme(theme)?.label ?? theme;

  return (
    <>
      <SettingsSection title="Appearance">
        <SettingRow
          icon={Palette}
          title="Theme"
          description="Choose a theme for the interface."
          action={
            <button type="button" className="btn btn-sm gap-2" onClick={() => setPickerOpen(true)}>
              <ThemeDots theme={theme} />
              <span>{themeLabel}</span>
              <span className="text-base-content/60">Choose Theme</span>
            </button>
          }
        />
        <SettingRow
          icon={ALargeSmall}
          title="Font Size"
          description={`Adjust the app-wide font size. Default is ${DEFAULT_FONT_SIZE}px.`}
          action={
            <div className="flex items-center gap-3">
              <input
                type="range"
                className="range range-primary range-xs w-40"
                min={MIN_FONT_SIZE}
                max={MAX_FONT_SIZE}
                step={1}
                value={pendingSize}
                aria-label="Font size"
                onChange={(event) => onSlide(Number(event.target.value))}
              />
              <span className="w-10 text-right text-sm tabular-nums">{pendingSize}px</span>
            </div>
          }
        />
        <SettingRow
          icon={Type}
          title="Font Family"
          description="Choose the typeface used across the app."
          action={
            <select
              className="app-select min-w-[14rem]"
              aria-label="Font family"
              value={fontFamily}
              onChange={(event) => setFontFamily(event.target.value)}
            >
              {FONT_CHOICES.map((choice) => (
                <option key={choice.id} value={choice.id}>
                  {choice.label}
                </option>
              ))}
            </select>
          }
        />
        <SettingRow
          icon={RotateCcw}
          title="Reset Fonts"
          description="Restore the default font size and family."
          action={
            <button type="button" className="btn btn-sm" onClick={resetFonts}>
              Reset to defaults
            </button>
          }
        />
        <SettingRow
          icon={Bell}
          title="Notifications"
          description="Show connection status notifications."
          action={<Switch label="Notifications" checked={notifications} onChange={onNotifications} />}
        />
      </SettingsSection>
      <ThemePicker open={pickerOpen} current={theme} onChoose={chooseTheme} onClose={() => setPickerOpen(false)} />
    </>
  );
}

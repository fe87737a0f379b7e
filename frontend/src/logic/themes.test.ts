import { describe, expect, it } from 'vitest';
import { readThemeChoice, resolveThemeChoice, themeVariables, OVERRIDABLE_VARIABLES } from './themes';
import type { CustomTheme } from '../bridge/records';

const ocean: CustomTheme = {
  id: 'my-ocean',
  name: 'My Ocean Theme',
  base: 'dark-midnight',
  colors: {
    actionPrimary: '#22B8F0',
    actionPrimaryHover: '#1595C7',
    actionText: '#04131B',
    backgroundPrimary: '#06121F',
    backgroundTertiary: '#12304A',
    blue: '#22B8F0',
    gradientEnd: '#8B7CF6',
    gradientStart: '#22B8F0',
    green: '#21D49A',
  },
};

describe('theme choice', () => {
  it.each([
    [null, 'dark'],
    ['', 'dark'],
    ['light', 'light-sky'],
    ['light-gemini', 'light-gemini'],
    ['dark-graphite', 'dark-graphite'],
    ['neon', 'dark'],
    ['custom:my-ocean', 'custom:my-ocean'],
    ['custom:Bad Id', 'dark'],
  ])('stored %s reads as %s', (stored, expected) => {
    expect(readThemeChoice(stored)).toBe(expected);
  });

  it('falls back to dark when the chosen user theme is not loaded', () => {
    expect(resolveThemeChoice('custom:my-ocean', [ocean])).toBe('custom:my-ocean');
    expect(resolveThemeChoice('custom:gone', [ocean])).toBe('dark');
    expect(resolveThemeChoice('light-sky', [])).toBe('light-sky');
  });
});

describe('themeVariables', () => {
  it('gives the exact variables of a user theme', () => {
    expect(themeVariables(ocean)).toEqual({
      '--bg-primary': '#06121F',
      '--bg-primary-rgb': '6 18 31',
      '--bg-tertiary': '#12304A',
      '--bg-tertiary-rgb': '18 48 74',
      '--neon-blue': '#22B8F0',
      '--neon-blue-rgb': '34 184 240',
      '--neon-green': '#21D49A',
      '--neon-green-rgb': '33 212 154',
      '--action-primary': '#22B8F0',
      '--action-primary-hover': '#1595C7',
      '--action-primary-text': '#04131B',
      '--header-bg': 'rgba(6, 18, 31, 0.86)',
      '--action-primary-background': 'linear-gradient(135deg, #22B8F0, #1595C7)',
      '--action-primary-hover-background': 'linear-gradient(135deg, #1595C7, #22B8F0)',
      '--action-contrast-background': '#22B8F0',
      '--action-contrast-hover-background': '#1595C7',
      '--action-primary-shadow': 'rgba(34, 184, 240, 0.26)',
      '--action-primary-hover-shadow': 'rgba(34, 184, 240, 0.4)',
      '--gradient-neon': 'linear-gradient(135deg, #22B8F0, #8B7CF6)',
      '--card-background': 'linear-gradient(135deg, #12304A, var(--bg-secondary))',
    });
  });

  it('derives borders, the premium gradient and a light card background', () => {
    const vars = themeVariables({
      base: 'light-classic',
      colors: { textPrimary: '#102030', backgroundSecondary: '#fafafa', premiumGradientEnd: '#AA00FF', actionPrimary: '#00AA00' },
    });
    expect(vars).toMatchObject({
      '--text-primary-rgb': '16 32 48',
      '--surface-border': 'rgba(16, 32, 48, 0.14)',
      '--surface-border-strong': 'rgba(16, 32, 48, 0.22)',
      '--gradient-neon-purple': 'linear-gradient(135deg, #AA00FF, #AA00FF)',
      '--card-background': '#FAFAFA',
      '--action-primary-background': 'linear-gradient(135deg, #00AA00, #00AA00)',
    });
    expect(vars['--gradient-neon']).toBeUndefined();
    for (const name of Object.keys(vars)) expect(OVERRIDABLE_VARIABLES).toContain(name);
  });
});

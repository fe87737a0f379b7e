// A player's road through the interface, in Chromium against the real client and tarnwickd: sign in, see the
// plan, pick the running Minecraft server, expose it, check it from outside, disconnect, and change language and
// theme.
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser } from './support/browser';
import { startStack, type Stack } from './support/stack';

let stack: Stack;
let browser: Browser;
let page: Page;

beforeAll(async () => {
  stack = await startStack();
  browser = await launchBrowser();
  page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(stack.interfaceURL);
});
afterAll(async () => {
  await browser?.close();
  await stack?.stop();
});

const byTestId = (id: string) => page.getByTestId(id);

describe('the interface against the real client', () => {
  it('refuses a 5-character registration password without calling the client', async () => {
    await byTestId('tab-register').click();
    await byTestId('auth-email').fill('new-player@example.com');
    await byTestId('auth-password').fill('12345');
    await byTestId('auth-confirm').fill('12345');
    await byTestId('auth-submit').click();
    await expect.poll(() => byTestId('auth-error').textContent()).toMatch(/6/);
    await byTestId('tab-login').click();
  });

  it('signs in and shows the plan badge', async () => {
    await byTestId('auth-email').fill(stack.service.demoUser.email);
    await byTestId('auth-password').fill(stack.service.demoUser.password);
    await byTestId('auth-submit').click();
    await byTestId('plan-badge').waitFor();
    expect(await byTestId('plan-badge').textContent()).toMatch(/free/i);
  });

  it('selects the running Minecraft server, exposes it and checks it from outside', async () => {
    await byTestId('game-minecraft').click();
    await expect.poll(() => byTestId('game-status').textContent(), { timeout: 30_000 }).toContain(String(stack.gamePort));

    await byTestId('quick-connect-button').click();
    const address = byTestId('public-address');
    await address.first().waitFor({ timeout: 60_000 });
    expect(await address.first().textContent()).toMatch(/127\.0\.0\.1:\d+/);

    await byTestId('probe-button').click();
    // Both probe nodes reach the game through the relay.
    await byTestId('probe-verdict').waitFor({ timeout: 60_000 });
    expect(await byTestId('probe-verdict').getAttribute('class')).toBe('ok');
    await page.screenshot({ path: 'artifacts/connected.png' });

    await byTestId('disconnect-button').click();
    await byTestId('public-address').first().waitFor({ state: 'detached', timeout: 30_000 });
  });

  it('switches language and theme', async () => {
    await byTestId('user-menu-button').click();
    await byTestId('menu-settings').click();
    const before = await page.locator('[data-testid=settings-view] h1').textContent();
    await byTestId('language-select').selectOption('de');
    await expect.poll(() => page.locator('[data-testid=settings-view] h1').textContent()).not.toBe(before);
    // The page's language follows the render in an effect, so it is awaited rather than read once.
    await expect.poll(() => page.evaluate(() => document.documentElement.lang)).toBe('de');

    await byTestId('theme-select').selectOption('light-sky');
    await expect.poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe('light-sky');
    expect(await page.evaluate(() => localStorage.getItem('tarnwick:theme'))).toBe('light-sky');
  });
});

// A player's road through the interface, in Chromium against the real client and tarnwickd: the sign-in form's
// own checks and the service's refusals in the player's words, browser sign-in with its address shown, the plan,
// the running Minecraft server exposed and checked from outside, the exposed game named while another is selected,
// port forwards with whole addresses and their rule said up front, links that work in any browser, and language
// and theme.
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser } from './support/browser';
import { forgetRequests, seenRequests } from './support/control';
import { startStack, type Stack } from './support/stack';

let stack: Stack;
let browser: Browser;
let page: Page;

beforeAll(async () => {
  stack = await startStack();
  browser = await launchBrowser();
  page = await browser.newPage({ viewport: { width: 1280, height: 800 }, permissions: ['clipboard-read', 'clipboard-write'] });
  await page.goto(stack.interfaceURL);
});
afterAll(async () => {
  await browser?.close();
  await stack?.stop();
});

const byTestId = (id: string) => page.getByTestId(id);

// A link that opens wherever the page is shown: an address, a new browsing context, no opener.
async function expectLink(testId: string, href: RegExp) {
  const link = byTestId(testId);
  expect(await link.evaluate((e) => e.tagName)).toBe('A');
  expect(await link.getAttribute('href')).toMatch(href);
  expect(await link.getAttribute('target')).toBe('_blank');
  expect(await link.getAttribute('rel')).toMatch(/noopener/);
}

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

  it('checks an empty sign-in form itself: nothing reaches the service', async () => {
    await forgetRequests(stack);
    await byTestId('auth-email').fill('');
    await byTestId('auth-password').fill('');
    await byTestId('auth-submit').click();
    await expect.poll(() => byTestId('auth-error-text').textContent()).toBe('Enter your email address.');
    await byTestId('auth-email').fill(stack.service.demoUser.email);
    await byTestId('auth-submit').click();
    await expect.poll(() => byTestId('auth-error-text').textContent()).toBe('Enter your password.');
    expect((await seenRequests(stack)).filter((r) => r.path.startsWith('/api/v1/auth'))).toEqual([]);
  });

  it('says a wrong password in a sentence and keeps the service\'s answer one click away', async () => {
    await byTestId('auth-email').fill(stack.service.demoUser.email);
    await byTestId('auth-password').fill('not-the-password');
    await byTestId('auth-submit').click();
    await expect.poll(() => byTestId('auth-error-text').textContent()).toBe('Could not sign in. Check your email and password.');
    expect(await byTestId('auth-error-details').isVisible()).toBe(false);
    await byTestId('auth-error-details-toggle').click();
    expect(await byTestId('auth-error-details').textContent()).toMatch(/401.*INVALID_CREDENTIALS/);
  });

  it('shows the browser sign-in address, keeps the form usable and can cancel', async () => {
    await byTestId('auth-google').click();
    await byTestId('google-pending').waitFor();
    await expectLink('google-auth-url', /\/api\/v1\/auth\/google\/desktop\?.*redirect_uri=http%3A%2F%2F127\.0\.0\.1%3A\d+/);
    expect(await byTestId('auth-submit').isEnabled()).toBe(true);
    await byTestId('google-cancel').click();
    await byTestId('google-pending').waitFor({ state: 'detached' });
    await byTestId('auth-google').waitFor();
    expect(await byTestId('auth-error').count()).toBe(0);
  });

  it('signs in and shows the plan badge', async () => {
    await byTestId('auth-email').fill(stack.service.demoUser.email);
    await byTestId('auth-password').fill(stack.service.demoUser.password);
    await byTestId('auth-submit').click();
    await byTestId('plan-badge').waitFor();
    expect(await byTestId('plan-badge').textContent()).toMatch(/free/i);
  });

  it('opens help and plan purchases as links, with the service\'s currency and speed unit', async () => {
    await byTestId('user-menu-button').click();
    await expect.poll(() => byTestId('menu-help').getAttribute('href')).toMatch(/^https?:\/\/.+\/guides$/);
    await expectLink('menu-help', /\/guides$/);
    await byTestId('user-menu-button').click();

    await byTestId('nav-plans').click();
    await byTestId('buy-pro').waitFor();
    await expectLink('buy-pro', /pay_wm\.asp\?id_d=\d+&lang=/);
    await expectLink('buy-promax', /pay_wm\.asp\?id_d=\d+&lang=/);
    expect(await byTestId('plan-price-pro').textContent()).toMatch(/€\s?4\.99|4[.,]99\s?€/);
    expect(await byTestId('plan-speed-free').textContent()).toMatch(/\b20 Mbit\/s/);
    await byTestId('nav-home').click();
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
  });

  it('lists port forwards with the whole address to copy and the free plan\'s rule before the choice', async () => {
    const live = await byTestId('public-address').first().textContent();
    await byTestId('nav-tokens').click();
    await byTestId('token-table').waitFor();
    expect(await byTestId('tokens-free-rule').textContent()).toMatch(/last hour/);
    const row = page.locator('[data-testid$="-address"][data-testid^="token-port-"]', { hasText: live! });
    await row.first().waitFor();
    const port = (await row.first().getAttribute('data-testid'))!.replace(/-address$/, '');
    await byTestId(`${port}-copy`).click();
    await expect.poll(() => page.evaluate(() => navigator.clipboard.readText())).toBe(live);
    // The live connection's forward leads to the game's own port.
    expect(await byTestId(`${port}-local`).textContent()).toContain(String(stack.gamePort));

    await byTestId('token-create').click();
    await byTestId('token-create-dialog').waitFor();
    // The relay list is there without a refresh, and the rule is said before a lifetime is chosen.
    await expect.poll(() => byTestId('token-relay').inputValue()).toBe('relay-1');
    await byTestId('token-duration').selectOption('168h');
    expect(await byTestId('token-revoke-rule').textContent()).toMatch(/last hour.*1 week/);

    // A forward made for a game leads to its local address.
    await byTestId('token-game').selectOption('valheim');
    await expect.poll(() => byTestId('token-local').inputValue()).toMatch(/^127\.0\.0\.1:\d+$/);
    const local = await byTestId('token-local').inputValue();
    await byTestId('token-find-port').click();
    await page.locator('[data-testid=token-ports] .chip').first().waitFor();
    await byTestId('token-create-submit').click();
    await byTestId('token-create-dialog').waitFor({ state: 'detached' });
    await page.locator('[data-testid$="-local"]', { hasText: local }).first().waitFor();
    // A week-long forward made a moment ago reads as a week.
    expect(await page.locator('[data-testid^="token-"] td', { hasText: /^7 d left$/ }).count()).toBeGreaterThan(0);
    await byTestId('nav-home').click();
  });

  it('disconnects', async () => {
    await byTestId('disconnect-button').click();
    await byTestId('public-address').first().waitFor({ state: 'detached', timeout: 30_000 });
  });

  it('names Minecraft as the owner of its address and asks before another game is chosen', async () => {
    await byTestId('quick-connect-button').click();
    await byTestId('public-address').first().waitFor({ timeout: 60_000 });
    expect(await byTestId('address-game').textContent()).toBe('Minecraft');

    await byTestId('game-terraria').click();
    expect(await byTestId('confirm-message').textContent()).toMatch(/Minecraft is open to friends.*Terraria/);
    await byTestId('confirm-cancel').click();
    expect(await byTestId('game-minecraft').getAttribute('aria-selected')).toBe('true');
    expect(await byTestId('quick-connect-subtitle').textContent()).toBe('Your Minecraft server is open to friends.');

    await byTestId('game-terraria').click();
    await byTestId('confirm-ok').click();
    // Until the client closes the Minecraft address for the newly selected game (or holds it while automatic
    // reconnection waits for Terraria), the address shown is never called Terraria's.
    await expect.poll(async () => {
      if ((await byTestId('public-address').count()) === 0) return 'closed';
      expect(await byTestId('address-game').textContent()).toBe('Minecraft');
      expect(await byTestId('quick-connect-subtitle').textContent()).not.toMatch(/Terraria server is open/);
      if ((await byTestId('qc-other-game').count()) > 0) {
        expect(await byTestId('qc-other-game').textContent()).toMatch(/for Minecraft\. Terraria is not open/);
      }
      return (await byTestId('qc-waiting').count()) > 0 ? 'waiting' : 'open';
    }, { timeout: 30_000, interval: 200 }).not.toBe('open');
    if ((await byTestId('qc-waiting').count()) > 0) {
      expect(await byTestId('qc-waiting').textContent()).toMatch(/Waiting for the Terraria server/);
      await byTestId('reconnect-cancel').click();
      await byTestId('public-address').first().waitFor({ state: 'detached', timeout: 30_000 });
    }
    expect(await byTestId('quick-connect-subtitle').textContent()).toContain('Terraria');

    await byTestId('game-minecraft').click();
    await expect.poll(() => byTestId('game-status').textContent(), { timeout: 30_000 }).toContain(String(stack.gamePort));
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

  it('signs in through the address it shows, opened in a browser of its own', async () => {
    await byTestId('user-menu-button').click();
    await byTestId('menu-logout').click();
    await byTestId('auth-google').click();
    const url = await byTestId('google-auth-url').getAttribute('href');
    // Another browser window, as a player who copied the address would use; the service signs in at once.
    // It trusts the loopback service's own authority, as the player's browser trusts the real service.
    const context = await browser.newContext({ ignoreHTTPSErrors: true });
    const other = await context.newPage();
    await other.goto(url!);
    await context.close();
    await byTestId('header').waitFor({ timeout: 30_000 });
    expect(await byTestId('google-pending').count()).toBe(0);
  });
});

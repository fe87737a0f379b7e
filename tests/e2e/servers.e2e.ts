// A player hosts a Minecraft server for friends from the interface, in Chromium against the real client, tarnwickd
// and the vendors' stand-in: create it with live progress, see it ready and exposed through a relay, send a console
// command, stop it and delete it.
import type { Browser, Page } from 'playwright-core';
import net from 'node:net';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser } from './support/browser';
import { freePort } from './support/processes';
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

// The Minecraft server-list status exchange through `address`: true when a status answer comes back.
function answersStatusPing(address: string): Promise<boolean> {
  const [host, port] = [address.slice(0, address.lastIndexOf(':')), Number(address.slice(address.lastIndexOf(':') + 1))];
  return new Promise((resolve) => {
    const socket = net.connect({ host, port });
    const done = (answer: boolean) => {
      socket.destroy();
      resolve(answer);
    };
    socket.setTimeout(5_000, () => done(false));
    socket.once('error', () => done(false));
    socket.once('connect', () => socket.write(Buffer.from('1000ff0509' + Buffer.from('127.0.0.1').toString('hex') + '63dd01010100', 'hex')));
    socket.once('data', () => done(true));
  });
}

describe('local Minecraft servers in the interface', () => {
  it('creates a server that comes up exposed to friends', async () => {
    await byTestId('auth-email').fill(stack.service.demoUser.email);
    await byTestId('auth-password').fill(stack.service.demoUser.password);
    await byTestId('auth-submit').click();
    await byTestId('plan-badge').waitFor();

    await byTestId('nav-local-servers').click();
    await byTestId('mc-create-open').click();
    await byTestId('mc-create-name').fill('Friday night');
    await expect.poll(() => byTestId('mc-create-version').inputValue(), { timeout: 30_000 }).toBe('1.21.4');
    await byTestId('mc-create-memory').selectOption('1024');
    await byTestId('mc-create-port').fill(String(await freePort()));
    expect(await byTestId('mc-create-expose').isChecked()).toBe(true);
    await byTestId('mc-create-submit').click();
    await byTestId('mc-progress').waitFor({ timeout: 30_000 });

    const row = page.locator('li[data-testid^="mc-server-"]').first();
    await row.waitFor({ timeout: 120_000 });
    const id = (await row.getAttribute('data-testid'))!.slice('mc-server-'.length);
    const address = byTestId(`mc-address-${id}`);
    await address.waitFor({ timeout: 120_000 });
    const text = (await address.textContent())!.trim();
    expect(text).toMatch(/127\.0\.0\.1:\d+/);
    expect(await answersStatusPing(text.match(/127\.0\.0\.1:\d+/)![0])).toBe(true);
    await page.screenshot({ path: 'artifacts/server-exposed.png' });

    // A new server opens with its console and settings; "manage" opens them otherwise.
    if (!(await byTestId(`mc-detail-${id}`).isVisible())) await byTestId(`mc-manage-${id}`).click();
    await byTestId('mc-console-input').fill('list');
    await byTestId('mc-console-send').click();
    await expect.poll(() => byTestId('mc-console-lines').textContent(), { timeout: 30_000 }).toContain('> list');
    await byTestId('mc-detail-close').click();

    await byTestId(`mc-stop-${id}`).click();
    await expect.poll(() => byTestId(`mc-status-${id}`).textContent(), { timeout: 60_000 }).toMatch(/stopped/i);
    await byTestId(`mc-address-${id}`).waitFor({ state: 'detached', timeout: 30_000 });

    await byTestId(`mc-delete-${id}`).click();
    await byTestId('confirm-ok').click();
    await byTestId(`mc-server-${id}`).waitFor({ state: 'detached', timeout: 30_000 });
  });
});

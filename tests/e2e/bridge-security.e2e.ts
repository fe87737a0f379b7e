// Only the page the client opened may call it: requests without the start secret, for another Host or from another
// Origin are refused, for files and for the bridge's WebSocket alike.
import http from 'node:http';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startStack, type Stack } from './support/stack';

let stack: Stack;
beforeAll(async () => {
  stack = await startStack();
});
afterAll(async () => {
  await stack?.stop();
});

interface Answer {
  status: number;
  headers: http.IncomingHttpHeaders;
}

function request(url: string, headers: Record<string, string> = {}): Promise<Answer> {
  return new Promise((resolve, reject) => {
    const req = http.get(url, { headers }, (res) => {
      res.resume();
      resolve({ status: res.statusCode ?? 0, headers: res.headers });
    });
    req.on('upgrade', (res, socket) => {
      socket.destroy();
      resolve({ status: res.statusCode ?? 0, headers: res.headers });
    });
    req.on('error', reject);
  });
}

function upgradeHeaders(origin: string, cookie: string, key?: string): Record<string, string> {
  return {
    ...(key ? { 'Sec-WebSocket-Protocol': `tarnwick, tarnwick-secret.${key}` } : {}),
    Connection: 'Upgrade',
    Upgrade: 'websocket',
    'Sec-WebSocket-Version': '13',
    'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==',
    Origin: origin,
    Cookie: cookie,
  };
}

describe('the interface server', () => {
  it('lets in the page that brings the secret, once, and no one else', async () => {
    const page = new URL(stack.publicURL);
    const origin = `http://${page.host}`;

    const withoutSecret = await request(stack.publicURL);
    expect(withoutSecret.status).toBe(403);

    const wrongSecret = new URL(stack.interfaceURL);
    wrongSecret.searchParams.set('secret', 'x'.repeat(wrongSecret.searchParams.get('secret')!.length));
    expect((await request(wrongSecret.toString())).status).toBe(403);

    const opened = await request(stack.interfaceURL);
    expect(opened.status).toBe(303);
    const secret = new URL(stack.interfaceURL).searchParams.get('secret')!;
    // The page gets the secret in the fragment of where it goes; the cookie carries a value of its own.
    expect(opened.headers.location).toBe(`/#${secret}`);
    const cookie = String(opened.headers['set-cookie']?.[0] ?? '').split(';')[0];
    expect(cookie).toMatch(/=/);
    expect(cookie).not.toContain(secret);
    expect(String(opened.headers['set-cookie']?.[0])).toMatch(/HttpOnly/i);

    expect((await request(stack.publicURL, { Cookie: cookie })).status).toBe(200);
    expect((await request(stack.publicURL, { Cookie: cookie, Origin: 'http://evil.example' })).status).toBe(403);
    expect((await request(stack.publicURL, { Cookie: cookie, Host: 'evil.example' })).status).toBe(403);

    const bridge = `${stack.publicURL}bridge`;
    expect((await request(bridge, upgradeHeaders(origin, cookie, secret))).status).toBe(101);
    expect((await request(bridge, upgradeHeaders('http://evil.example', cookie, secret))).status).toBe(403);
    const wrongValue = cookie.replace(/=.*/, '=' + '0'.repeat(64));
    expect((await request(bridge, upgradeHeaders(origin, wrongValue, secret))).status).toBe(403);
    // The cookie alone, as another program on this machine might have caught it, opens no socket.
    expect((await request(bridge, upgradeHeaders(origin, cookie))).status).toBe(403);
    expect((await request(bridge, upgradeHeaders(origin, cookie, '0'.repeat(64)))).status).toBe(403);
  });
});

// tarnwickd's fault-injection and request log (`--faults`), called over its own TLS with its CA.
import https from 'node:https';
import { readFileSync } from 'node:fs';
import type { Stack } from './stack';

export interface SeenRequest {
  method: string;
  path: string;
}

function control(stack: Stack, method: string, path: string, body?: unknown): Promise<unknown> {
  const url = new URL(path, stack.service.api);
  const payload = body === undefined ? undefined : JSON.stringify(body);
  return new Promise((resolve, reject) => {
    const req = https.request(url, {
      method,
      ca: readFileSync(stack.service.caFile),
      headers: { 'X-Control-Token': stack.service.controlToken, ...(payload ? { 'Content-Type': 'application/json' } : {}) },
    }, (res) => {
      let text = '';
      res.on('data', (chunk) => (text += chunk));
      res.on('end', () => {
        if ((res.statusCode ?? 0) >= 300) return reject(new Error(`${method} ${path}: ${res.statusCode} ${text}`));
        try {
          resolve(text ? JSON.parse(text) : null);
        } catch {
          resolve(text);
        }
      });
    });
    req.on('error', reject);
    req.end(payload);
  });
}

export async function seenRequests(stack: Stack): Promise<SeenRequest[]> {
  const answer = (await control(stack, 'GET', '/_control/requests')) as SeenRequest[] | { requests: SeenRequest[] };
  return Array.isArray(answer) ? answer : answer.requests;
}

export async function forgetRequests(stack: Stack): Promise<void> {
  await control(stack, 'DELETE', '/_control/requests');
}

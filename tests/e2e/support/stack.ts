// The whole road on loopback: tarnwickd with a demo account and one relay, a stand-in Minecraft server (fakegame
// named java), the game server vendors' stand-in (fakevendor), and the client with its interface
// (`tarnwick --headless`), each with throwaway folders.
import { copyFileSync, mkdtempSync, readFileSync, rmSync, writeFileSync, mkdirSync, chmodSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { firstLine, freePort, start, waitFor, type Started } from './processes';

const buildDir = path.resolve(process.env.TARNWICK_BUILD_DIR ?? fileURLToPath(new URL('../../../build', import.meta.url)));

export interface Stack {
  service: { api: string; demoUser: { email: string; password: string }; controlToken: string; caFile: string };
  gamePort: number;
  interfaceURL: string; // with its secret: opens the page once
  publicURL: string; // without it
  client: Started;
  stop: () => Promise<void>;
}

export async function startStack(): Promise<Stack> {
  const home = mkdtempSync(path.join(tmpdir(), 'tarnwick-e2e-'));
  const started: Started[] = [];
  const stop = async () => {
    for (const process of started.reverse()) await process.stop();
    rmSync(home, { recursive: true, force: true });
  };
  try {
    const service = start(path.join(buildDir, 'tarnwickd'), [
      '--data', path.join(home, 'service'), '--demo', '--auto-browser-sign-in', '--faults',
      '--region', 'eu', '--country', 'DE', '--password-iterations', '1000',
      '--listen', '127.0.0.1:0', '--listen', '127.0.0.1:0', '--relay', '127.0.0.1:0:0', '--promo', 'E2EPRO=pro:30',
    ]);
    started.push(service);
    const ready = JSON.parse(await firstLine(service, 'tarnwickd'));

    const gamePort = await freePort();
    const gameDir = path.join(home, 'minecraft');
    mkdirSync(path.join(home, 'bin'));
    mkdirSync(gameDir);
    const java = path.join(home, 'bin', 'java');
    copyFileSync(path.join(buildDir, 'tests', 'fakes', 'fakegame', 'fakegame'), java);
    chmodSync(java, 0o755);
    writeFileSync(path.join(gameDir, 'server.properties'), `server-port=${gamePort}\nmotd=Tarnwick e2e\n`);
    writeFileSync(path.join(gameDir, 'eula.txt'), 'eula=true\n');
    writeFileSync(path.join(home, 'scenario.json'), JSON.stringify({
      tcp: [{ host: '127.0.0.1', port: gamePort, minecraftStatus: { version: { name: '1.21.1', protocol: 767 },
        players: { max: 20, online: 0 }, description: { text: 'Tarnwick e2e' } } }],
    }));
    const game = start(java, ['-Xmx1G', '-jar', 'paper-1.21.1.jar', 'nogui'], {
      cwd: gameDir, env: { ...process.env, FAKEGAME_SCENARIO: path.join(home, 'scenario.json') },
    });
    started.push(game);
    await firstLine(game, 'fakegame');

    // Paper, Java runtimes and plugins come from the vendors' stand-in; the client trusts both authorities.
    const vendor = start(path.join(buildDir, 'tests', 'fakes', 'fakevendor', 'fakevendor'), [
      '--data', path.join(home, 'vendor'), '--fakegame', path.join(buildDir, 'tests', 'fakes', 'fakegame', 'fakegame'),
    ]);
    started.push(vendor);
    const vendorReady = JSON.parse(await firstLine(vendor, 'fakevendor'));
    const trusted = path.join(home, 'trusted.pem');
    writeFileSync(trusted, readFileSync(ready.caFile, 'utf8') + readFileSync(vendorReady.caFile, 'utf8'));

    const runtime = path.join(home, 'run');
    mkdirSync(runtime, { mode: 0o700 });
    const client = start(path.join(buildDir, 'tarnwick'), ['--headless'], {
      env: {
        ...process.env,
        HOME: home,
        XDG_CONFIG_HOME: path.join(home, 'config'),
        XDG_DATA_HOME: path.join(home, 'data'),
        XDG_RUNTIME_DIR: runtime,
        TARNWICK_CA_FILE: trusted,
        TARNWICK_PAPER_API_URL: vendorReady.url,
        TARNWICK_ADOPTIUM_API_URL: vendorReady.url,
        TARNWICK_MODRINTH_API_URL: vendorReady.url,
        // Only runtimes the client fetches itself: a Java of this machine would run the stand-in's jar.
        JAVA_HOME: '',
        API_BASE_URL: ready.api,
        REGION_DISCOVERY_URL: `${ready.api}/api/v1/client-region`,
        TARNWICK_INTERNET_CHECK_TARGETS: new URL(ready.api).host,
        DISPLAY: '',
        WAYLAND_DISPLAY: '',
        // Links the client is asked to open go nowhere: the tests open the addresses in their own browser.
        BROWSER: 'true',
      },
    });
    started.push(client);
    const urlFile = path.join(runtime, 'tarnwick', 'interface-url');
    const interfaceURL = await waitFor('the interface address', () => {
      if (client.child.exitCode !== null) throw new Error(`the client ended:\n${client.output()}`);
      try {
        return readFileSync(urlFile, 'utf8').trim() || undefined;
      } catch {
        return undefined;
      }
    });
    const publicURL = new URL(interfaceURL);
    publicURL.search = '';
    return {
      service: { api: ready.api, demoUser: ready.demoUser, controlToken: ready.controlToken, caFile: ready.caFile },
      gamePort, interfaceURL, publicURL: publicURL.toString(), client, stop,
    };
  } catch (error) {
    await stop();
    throw error;
  }
}

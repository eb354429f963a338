// A unit test of a UI part with the package's test double, typed.
import { invoke, window as hostWindow } from '@tessaly/page-api';
import { createTestHost, noHandler, type RecordedCall } from '@tessaly/page-api/testing';

export async function scanWithTheDouble(): Promise<RecordedCall[]> {
  const host = createTestHost()
    .handle('execute_scan', ({ workspacePath }) => `{"workspace":${JSON.stringify(workspacePath)}}`)
    .handle('window.is_maximized', () => false)
    .handle('get_engine_telemetry', () => ({ version: '0', is_air_gapped: true, engine_status: 'x' }));
  // @ts-expect-error: a scan answers text
  host.handle('execute_scan', () => 42);
  const uninstall = host.install();
  try {
    await invoke('execute_scan', { workspacePath: '/repo' });
    await hostWindow.isMaximized();
    host.emit('tessaly://resize', { width: 1, height: 2 });
    // @ts-expect-error: a resize carries a size
    host.emit('tessaly://resize', { x: 1 });
    console.log(noHandler('x'));
  } finally {
    uninstall();
  }
  return host.calls;
}

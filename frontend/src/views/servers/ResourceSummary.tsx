// How much memory the machine can give servers and how much room their folder has left.
import type { DiskSpaceInfo, MinecraftMemoryInfo } from '../../bridge/records';
import { useI18n } from '../../app/context';
import { formatBytes } from '../../logic/bytes';
import { memoryLabel } from '../../logic/minecraftServers';
import { Icon } from '../../components/Icon';

const MIB = 1024 * 1024;

export function ResourceSummary({ memory, disk }: { memory?: MinecraftMemoryInfo; disk?: DiskSpaceInfo }) {
  const { t, locale } = useI18n();
  if (!memory && !disk) return null;
  return (
    <div class="mc-resources" data-testid="mc-resources">
      {memory && (
        <div class="mc-resource" data-testid="mc-memory-info">
          <Icon name="chart" size={16} />
          <span>
            {t('minecraftServers.resources.memory', {
              available: formatBytes(memory.availableMb * MIB, locale),
              total: formatBytes(memory.totalMb * MIB, locale),
              max: memoryLabel(memory.maxServerMb),
            })}
          </span>
        </div>
      )}
      {disk && (
        <div class={disk.lowSpace ? 'mc-resource warn' : 'mc-resource'} data-testid="mc-disk-info">
          <Icon name={disk.lowSpace ? 'warning' : 'folder'} size={16} />
          <div class="mc-resource-body">
            <span>
              {t('minecraftServers.resources.disk', { free: formatBytes(disk.freeBytes, locale), total: formatBytes(disk.totalBytes, locale) })}
            </span>
            <div class="bar">
              <span style={{ width: `${Math.min(100, Math.max(0, disk.usedPercent))}%` }} />
            </div>
            {disk.lowSpace && (
              <span class="field-hint warn" data-testid="mc-disk-low">
                {t('minecraftServers.resources.lowSpace', { threshold: formatBytes(disk.thresholdBytes, locale) })}
              </span>
            )}
          </div>
        </div>
      )}
    </div>
  );
}

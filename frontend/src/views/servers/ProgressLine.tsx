// A long operation's progress: what happens now, the bar, and the download figures when there are any.
import { useI18n } from '../../app/context';
import { formatProgress, stageKey, type ProgressFigures } from '../../logic/minecraftServers';

export function ProgressLine({ stage, message, item, figures, testId }: {
  stage: string;
  message?: string;
  item?: string;
  figures: ProgressFigures;
  testId?: string;
}) {
  const { t, locale } = useI18n();
  const shown = formatProgress(figures, locale);
  const key = stageKey(stage);
  const text = key ? t(key) : message || stage;
  return (
    <div class="mc-progress" data-testid={testId}>
      <div class="mc-progress-head">
        <span data-testid={testId ? `${testId}-stage` : undefined}>
          {text}
          {item ? ` · ${item}` : ''}
        </span>
        <span class="mono small">{shown.percent}%</span>
      </div>
      <div class="progress" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={shown.percent}>
        <span style={{ width: `${shown.percent}%` }} />
      </div>
      {(shown.bytes || shown.speed) && (
        <div class="muted small mc-progress-figures">
          {shown.bytes && <span class="nowrap">{shown.bytes}</span>}
          {shown.speed && <span class="nowrap">{shown.speed}</span>}
          {shown.etaSeconds !== undefined && <span>{t('minecraftServers.progress.eta', { seconds: shown.etaSeconds })}</span>}
        </div>
      )}
    </div>
  );
}

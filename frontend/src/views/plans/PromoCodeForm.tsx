// A promo code: checked first, then applied; applying tells the rest of the page to read the plan again.
import { useState } from 'preact/hooks';
import type { ValidatePromoCodeResponse } from '../../bridge/records';
import { useBridge, useI18n } from '../../app/context';
import { explain } from '../../app/errors';
import type { ExplainedError } from '../../logic/errorCodes';
import { ErrorNotice } from '../../components/ErrorNotice';
import { Spinner } from '../../components/ui';
import { Icon } from '../../components/Icon';

export function PromoCodeForm() {
  const bridge = useBridge();
  const i18n = useI18n();
  const { t } = i18n;
  const [code, setCode] = useState('');
  const [checked, setChecked] = useState<ValidatePromoCodeResponse | null>(null);
  const [busy, setBusy] = useState<'validate' | 'apply' | null>(null);
  const [error, setError] = useState<ExplainedError | null>(null);
  const [applied, setApplied] = useState<string | null>(null);

  const validate = async (e: Event) => {
    e.preventDefault();
    const trimmed = code.trim();
    if (!trimmed) return;
    setBusy('validate');
    setError(null);
    setApplied(null);
    try {
      setChecked(await bridge.call('ValidatePromoCode', trimmed));
    } catch (err) {
      setChecked(null);
      setError(explain(err, i18n, t('promoCode.errors.failed')));
    } finally {
      setBusy(null);
    }
  };

  const apply = async () => {
    setBusy('apply');
    setError(null);
    try {
      const response = await bridge.call('ApplyPromoCode', code.trim());
      if (!response.success) {
        setError({ message: t('promoCode.errors.notApplied') });
        return;
      }
      bridge.emitLocal('promo:applied', response);
      setApplied(
        response.daysAdded > 0
          ? t('promoCode.appliedDays', { plan: response.plan?.name ?? '', days: response.daysAdded })
          : t('promoCode.applied', { plan: response.plan?.name ?? '' }),
      );
      setChecked(null);
      setCode('');
    } catch (err) {
      setError(explain(err, i18n, t('promoCode.errors.notApplied')));
    } finally {
      setBusy(null);
    }
  };

  const plan = checked?.plan ?? checked?.promoCode?.plan;
  return (
    <form class="promo" onSubmit={validate} data-testid="promo-form">
      <label class="field-label" for="promo-code">{t('promoCode.title')}</label>
      <div class="promo-row">
        <input
          id="promo-code"
          value={code}
          placeholder={t('promoCode.placeholder')}
          autoComplete="off"
          spellcheck={false}
          data-testid="promo-input"
          onInput={(e) => { setCode(e.currentTarget.value.toUpperCase()); setChecked(null); }}
        />
        <button type="submit" class="btn btn-secondary" disabled={!code.trim() || busy !== null} data-testid="promo-validate">
          {busy === 'validate' ? <Spinner small /> : <Icon name="ticket" size={16} />} {t('promoCode.check')}
        </button>
      </div>
      {checked && !checked.valid && (
        <p class="field-hint warn" data-testid="promo-invalid">{checked.reason || t('promoCode.invalid')}</p>
      )}
      {checked?.valid && (
        <div class="promo-valid" data-testid="promo-valid">
          <span>
            <Icon name="check" size={14} />{' '}
            {plan
              ? t('promoCode.validFor', { plan: plan.name, days: checked.promoCode?.durationDays || plan.durationDays })
              : t('promoCode.valid')}
          </span>
          <button type="button" class="btn btn-primary btn-small" disabled={busy !== null} data-testid="promo-apply" onClick={apply}>
            {busy === 'apply' && <Spinner small />} {t('promoCode.apply')}
          </button>
        </div>
      )}
      {applied && <p class="field-hint ok" data-testid="promo-applied">{applied}</p>}
      <ErrorNotice error={error} testId="promo-error" />
    </form>
  );
}

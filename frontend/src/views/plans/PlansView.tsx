// The plan catalogue, the user's plan, purchase links and promo codes.
import { useBridge, useI18n, useShell } from '../../app/context';
import { errorMessage } from '../../app/errors';
import { useLoad } from '../../app/useLoad';
import { errorText } from '../../bridge/client';
import type { Plan } from '../../bridge/records';
import { planBadge, planSlug } from '../../logic/planBadge';
import { Card, ErrorText, formatBytes, Spinner } from '../../components/ui';
import { Icon } from '../../components/Icon';
import { PromoCodeForm } from './PromoCodeForm';
import { useState } from 'preact/hooks';

export function PlansView() {
  const bridge = useBridge();
  const i18n = useI18n();
  const { t, locale } = i18n;
  const shell = useShell();
  const plans = useLoad(() => bridge.call('GetPlans'), [bridge]);
  const [buyError, setBuyError] = useState<string | null>(null);
  const [opening, setOpening] = useState<string | null>(null);
  const badge = planBadge(shell.plan);
  const current = planSlug(shell.plan);
  const list = [...(plans.data ?? [])].filter((p) => p.isActive !== false).sort((a, b) => a.sortOrder - b.sortOrder || a.price - b.price);
  const canBuy = shell.capabilities?.externalPurchaseLinks !== false;

  const buy = async (plan: Plan) => {
    setBuyError(null);
    setOpening(plan.slug);
    try {
      const link = await bridge.call('GetPurchaseLink', plan.slug);
      if (!link) {
        setBuyError(t('activatePlan.unavailable'));
        return;
      }
      await bridge.call('OpenURL', link);
      shell.notify('info', t('activatePlan.opened', { plan: plan.name }));
    } catch (error) {
      setBuyError(errorText(error) ? errorMessage(error, i18n) : t('activatePlan.unavailable'));
    } finally {
      setOpening(null);
    }
  };

  const endDate = shell.plan?.userPlan?.endDate;
  return (
    <div class="page" data-testid="plans-view">
      <div class="page-head">
        <div>
          <h1>{t('plans.title')}</h1>
          <p class="muted">{t('plans.subtitle')}</p>
        </div>
      </div>
      <Card class="current-plan">
        <div class="current-plan-row">
          <div>
            <span class="muted small">{t('plans.current')}</span>
            <h2 data-testid="current-plan-name">{badge.name}</h2>
            {badge.text && <span class="badge badge-blue">{t(badge.text.key, { count: badge.text.count ?? 0 })}</span>}
            {endDate && !badge.isFree && <p class="muted small">{t('plans.validUntil', { date: new Date(endDate).toLocaleDateString(locale) })}</p>}
          </div>
          <PromoCodeForm />
        </div>
      </Card>
      <ErrorText text={plans.error ? errorMessage(new Error(plans.error), i18n) : buyError} />
      {plans.loading && !plans.data ? (
        <div class="center pad"><Spinner /></div>
      ) : (
        <div class="plan-grid">
          {list.map((plan) => {
            const isCurrent = plan.slug.toLowerCase() === current;
            const free = plan.slug.toLowerCase() === 'free' || plan.price === 0;
            return (
              <div class={isCurrent ? 'plan-card current' : 'plan-card'} data-testid={`plan-${plan.slug}`}>
                {isCurrent && <span class="plan-ribbon">{t('plans.yourPlan')}</span>}
                <h3>{plan.name}</h3>
                {plan.description && <p class="muted small">{plan.description}</p>}
                <div class="plan-price">
                  {free ? t('plans.free') : (
                    <>
                      <strong>{plan.price.toLocaleString(locale, { maximumFractionDigits: 2 })}</strong>
                      <span class="muted"> / {t('plans.days', { count: plan.durationDays })}</span>
                    </>
                  )}
                </div>
                <ul class="plan-features">
                  <li><Icon name="check" size={14} /> {t('plans.features.ports', { count: plan.maxPorts })}</li>
                  <li><Icon name="check" size={14} /> {plan.monthlyTrafficLimit > 0 ? t('plans.features.traffic', { amount: formatBytes(plan.monthlyTrafficLimit, locale) }) : t('plans.features.unlimitedTraffic')}</li>
                  {plan.perConnectionBandwidth > 0 && <li><Icon name="check" size={14} /> {t('plans.features.bandwidth', { amount: formatBytes(plan.perConnectionBandwidth, locale) })}</li>}
                  {!free && <li><Icon name="check" size={14} /> {t('plans.features.relayChoice')}</li>}
                </ul>
                {!free && canBuy && (
                  <button type="button" class={isCurrent ? 'btn btn-secondary btn-block' : 'btn btn-primary btn-block'} data-testid={`buy-${plan.slug}`} disabled={opening !== null} onClick={() => buy(plan)}>
                    {opening === plan.slug ? <Spinner small /> : <Icon name="external" size={14} />}
                    {isCurrent ? t('activatePlan.extend') : t('activatePlan.choose')}
                  </button>
                )}
              </div>
            );
          })}
        </div>
      )}
    </div>
  );
}

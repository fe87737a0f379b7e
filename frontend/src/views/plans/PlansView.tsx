// The plan catalogue, the user's plan, purchase links and promo codes.
import { useEffect, useState } from 'preact/hooks';
import { useBridge, useI18n, useShell } from '../../app/context';
import { explain } from '../../app/errors';
import { useLoad } from '../../app/useLoad';
import type { Plan } from '../../bridge/records';
import { planBadge, planSlug } from '../../logic/planBadge';
import { formatPlanPrice, isFreePlan, orderedPlans, planDescriptionKey } from '../../logic/plans';
import { ErrorNotice } from '../../components/ErrorNotice';
import { Card, formatBytes, Spinner } from '../../components/ui';
import { Icon } from '../../components/Icon';
import { PromoCodeForm } from './PromoCodeForm';

export function PlansView() {
  const bridge = useBridge();
  const i18n = useI18n();
  const { t, locale } = i18n;
  const shell = useShell();
  const plans = useLoad(() => bridge.call('GetPlans'), [bridge]);
  // Where each paid plan is bought; a plan without a link is offered through promo codes only.
  const [links, setLinks] = useState<Record<string, string>>({});
  const badge = planBadge(shell.plan);
  const current = planSlug(shell.plan);
  const list = orderedPlans(plans.data ?? []);
  const canBuy = shell.capabilities?.externalPurchaseLinks !== false;

  useEffect(() => {
    if (!canBuy) return;
    let live = true;
    const paid = list.filter((p) => !isFreePlan(p));
    Promise.all(paid.map((p) => bridge.call('GetPurchaseLink', p.slug).catch(() => '')))
      .then((found) => live && setLinks(Object.fromEntries(paid.map((p, i) => [p.slug, found[i] ?? '']))));
    return () => {
      live = false;
    };
  }, [bridge, canBuy, plans.data]);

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
            <h2 data-testid="current-plan-name">{shell.planLoaded ? badge.name : <Spinner small />}</h2>
            {badge.text && <span class="badge badge-blue">{t(badge.text.key, { count: badge.text.count ?? 0 })}</span>}
            {endDate && !badge.isFree && <p class="muted small">{t('plans.validUntil', { date: new Date(endDate).toLocaleDateString(locale) })}</p>}
          </div>
          <PromoCodeForm />
        </div>
      </Card>
      <ErrorNotice testId="plans-error" error={plans.error ? explain(plans.error, i18n, t('plans.errors.loadFailed')) : null} />
      {plans.loading && !plans.data ? (
        <div class="center pad"><Spinner /></div>
      ) : (
        <div class="plan-grid">
          {list.map((plan) => (
            <PlanCard plan={plan} current={plan.slug.toLowerCase() === current} link={links[plan.slug]} />
          ))}
        </div>
      )}
    </div>
  );
}

function PlanCard({ plan, current, link }: { plan: Plan; current: boolean; link?: string }) {
  const i18n = useI18n();
  const { t, locale } = i18n;
  const free = isFreePlan(plan);
  const description = i18n.has(planDescriptionKey(plan)) ? t(planDescriptionKey(plan)) : plan.description;
  // The figure and its unit stay on one line whatever the language wraps around them.
  const feature = (key: string, value: number) => {
    const [before, after = ''] = t(key, { amount: '\u0000' }).split('\u0000');
    return <span>{before}<span class="nowrap">{t('plans.units.megabitsPerSecond', { value: value.toLocaleString(locale) })}</span>{after}</span>;
  };
  return (
    <div class={current ? 'plan-card current' : 'plan-card'} data-testid={`plan-${plan.slug}`}>
      {current && <span class="plan-ribbon">{t('plans.yourPlan')}</span>}
      <h3>{plan.name}</h3>
      {description && <p class="muted small" data-testid={`plan-description-${plan.slug}`}>{description}</p>}
      <div class="plan-price" data-testid={`plan-price-${plan.slug}`}>
        {free ? t('plans.free') : (
          <>
            <strong>{formatPlanPrice(plan, locale)}</strong>
            <span class="muted"> / {t('plans.days', { count: plan.durationDays })}</span>
          </>
        )}
      </div>
      <ul class="plan-features">
        <li><Icon name="check" size={14} /> {t('plans.features.ports', { count: plan.maxPorts })}</li>
        <li><Icon name="check" size={14} /> {plan.monthlyTrafficLimit > 0 ? t('plans.features.traffic', { amount: formatBytes(plan.monthlyTrafficLimit, locale) }) : t('plans.features.unlimitedTraffic')}</li>
        {plan.perConnectionBandwidth > 0 && (
          <li data-testid={`plan-speed-${plan.slug}`}>
            <Icon name="check" size={14} /> {feature('plans.features.bandwidth', plan.perConnectionBandwidth)}
          </li>
        )}
        {plan.totalBandwidth > 0 && (
          <li>
            <Icon name="check" size={14} /> {feature('plans.features.totalBandwidth', plan.totalBandwidth)}
          </li>
        )}
        {!free && <li><Icon name="check" size={14} /> {t('plans.features.relayChoice')}</li>}
      </ul>
      {!free && link && (
        // A link rather than a call: it opens wherever the page is shown, in the window or in a browser elsewhere.
        <a
          class={current ? 'btn btn-secondary btn-block' : 'btn btn-primary btn-block'}
          href={link}
          target="_blank"
          rel="noopener noreferrer"
          data-testid={`buy-${plan.slug}`}
        >
          <Icon name="external" size={14} />
          {current ? t('activatePlan.extend') : t('activatePlan.choose')}
        </a>
      )}
      {!free && !link && <p class="muted small" data-testid={`buy-none-${plan.slug}`}>{t('activatePlan.promoOnly')}</p>}
    </div>
  );
}

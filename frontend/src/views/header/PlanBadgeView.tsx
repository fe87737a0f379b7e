import { useShell, useT } from '../../app/context';
import { planBadge } from '../../logic/planBadge';
import { Icon } from '../../components/Icon';

export function PlanBadgeView() {
  const { plan, planLoaded, navigate } = useShell();
  const t = useT();
  // Until the plan is known the badge names none, so a paid plan never flashes as "Free" first.
  if (!planLoaded) {
    return (
      <span class="plan-badge plan-badge-loading" data-testid="plan-badge-loading" aria-busy="true">
        <Icon name="star" size={14} />
        <span class="plan-badge-name">…</span>
      </span>
    );
  }
  const badge = planBadge(plan);
  const tone = badge.isFree ? 'free' : badge.text?.key === 'dashboard.plan.expired' ? 'expired' : 'paid';
  return (
    <button
      type="button"
      class={`plan-badge plan-badge-${tone}`}
      data-testid="plan-badge"
      data-plan={badge.slug}
      onClick={() => navigate('plans')}
      title={t('userMenu.plans')}
    >
      <Icon name="star" size={14} />
      <span class="plan-badge-name">{badge.name}</span>
      {badge.text && (
        <span class="plan-badge-time" data-testid="plan-badge-time">
          {t(badge.text.key, { count: badge.text.count ?? 0 })}
        </span>
      )}
    </button>
  );
}

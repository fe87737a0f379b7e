// The plan badge of the header: which plan the user has and how long it still runs.
import type { GetUserPlanResponse } from '../bridge/records';

export interface PlanBadge {
  slug: string;
  name: string;
  isFree: boolean;
  text?: { key: string; count?: number };
}

export function planSlug(response: GetUserPlanResponse | null | undefined): string {
  const slug = response?.plan?.slug || response?.userPlan?.plan?.slug || response?.userPlan?.snapshot?.slug || 'free';
  return slug.trim().toLowerCase() || 'free';
}

// Paid features (such as choosing the relay) are offered on every plan but the free one.
export function isPaidPlan(response: GetUserPlanResponse | null | undefined): boolean {
  return planSlug(response) !== 'free';
}

export function planBadge(response: GetUserPlanResponse | null | undefined): PlanBadge {
  const slug = planSlug(response);
  const name = response?.plan?.name || response?.userPlan?.plan?.name || response?.userPlan?.snapshot?.name || 'Free';
  const badge: PlanBadge = { slug, name, isFree: slug === 'free' };
  if (badge.isFree || !response) return badge;
  const days = response.remainingDays;
  if (response.isExpired) badge.text = { key: 'dashboard.plan.expired' };
  else if (days === undefined || days === null) return badge;
  else if (days >= 1) badge.text = { key: 'dashboard.plan.days', count: days };
  else if (days === 0) badge.text = { key: 'dashboard.plan.expiresToday' };
  else badge.text = { key: 'dashboard.plan.expired' };
  return badge;
}

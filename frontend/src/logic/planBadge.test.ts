import { describe, expect, it } from 'vitest';
import { planBadge } from './planBadge';
import type { GetUserPlanResponse, PlanSnapshot } from '../bridge/records';

const snapshot = (slug: string, name: string): PlanSnapshot => ({
  name, slug, maxPorts: 5, totalBandwidth: 0, perConnectionBandwidth: 0, monthlyTrafficLimit: 0, price: 5, durationDays: 30,
});
const userPlan = (slug: string, name: string, extra: Partial<GetUserPlanResponse> = {}): GetUserPlanResponse => ({
  userPlan: {
    id: 1, userId: 1, planId: 2, startDate: '', status: 'active', snapshot: snapshot(slug, name), createdAt: '',
  },
  isExpired: false,
  ...extra,
});

describe('planBadge', () => {
  it.each([
    ['unknown plan', null, { slug: 'free', name: 'Free', isFree: true }],
    ['no user plan', { userPlan: null, isExpired: false }, { slug: 'free', name: 'Free', isFree: true }],
    ['free never shows time', userPlan('free', 'Free', { remainingDays: 3 }), { slug: 'free', name: 'Free', isFree: true }],
    ['snapshot slug', userPlan('pro', 'Pro', { remainingDays: 12 }),
      { slug: 'pro', name: 'Pro', isFree: false, text: { key: 'dashboard.plan.days', count: 12 } }],
    ['expires today', userPlan('pro', 'Pro', { remainingDays: 0 }),
      { slug: 'pro', name: 'Pro', isFree: false, text: { key: 'dashboard.plan.expiresToday' } }],
    ['negative days', userPlan('pro', 'Pro', { remainingDays: -2 }),
      { slug: 'pro', name: 'Pro', isFree: false, text: { key: 'dashboard.plan.expired' } }],
    ['expired flag wins', userPlan('pro', 'Pro', { remainingDays: 5, isExpired: true }),
      { slug: 'pro', name: 'Pro', isFree: false, text: { key: 'dashboard.plan.expired' } }],
    ['days unknown', userPlan('pro', 'Pro'), { slug: 'pro', name: 'Pro', isFree: false }],
  ])('%s', (_name, response, expected) => {
    expect(planBadge(response as GetUserPlanResponse | null)).toEqual(expected);
  });

  it("prefers the plan's slug and name over the snapshot", () => {
    const response = userPlan('pro', 'Pro', {
      remainingDays: 1,
      plan: { id: 3, name: 'Pro Max', slug: 'promax', maxPorts: 10, totalBandwidth: 0, perConnectionBandwidth: 0,
        monthlyTrafficLimit: 0, price: 9, durationDays: 30, isActive: true, isDefault: false, sortOrder: 2, createdAt: '' },
    });
    expect(planBadge(response)).toMatchObject({ slug: 'promax', name: 'Pro Max', text: { key: 'dashboard.plan.days', count: 1 } });
  });
});

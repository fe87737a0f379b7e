import { describe, expect, it } from 'vitest';
import { formatPlanPrice, isFreePlan, orderedPlans, planCurrency } from './plans';
import type { Plan } from '../bridge/records';

const plan = (over: Partial<Plan>): Plan => ({
  id: 1, name: 'Pro', slug: 'pro', maxPorts: 30, totalBandwidth: 500, perConnectionBandwidth: 100, monthlyTrafficLimit: 0,
  price: 4.99, durationDays: 30, isActive: true, isDefault: false, sortOrder: 2, createdAt: '', ...over,
});

describe('plans', () => {
  it.each([
    [{ currency: 'EUR' }, 'en', '€4.99'],
    [{ currency: 'eur' }, 'de', '4,99\u00a0€'],
    [{ currency: 'RUB' }, 'ru', '4,99\u00a0₽'],
    // No currency named: the number alone, never a currency the service did not state.
    [{}, 'en', '4.99'],
    [{ currency: 'euro' }, 'en', '4.99'],
    [undefined, 'pl', '4,99'],
  ])('prices with features %j in %s read %s', (features, locale, text) => {
    expect(formatPlanPrice(plan({ features }), locale)).toBe(text);
  });

  it('reads the currency only from a three-letter code', () => {
    expect(planCurrency(plan({ features: { currency: 'usd' } }))).toBe('USD');
    expect(planCurrency(plan({ features: ['EUR'] }))).toBeUndefined();
    expect(planCurrency(plan({ features: null }))).toBeUndefined();
  });

  it('treats the free slug and a zero price as free', () => {
    expect(isFreePlan(plan({ slug: 'FREE', price: 3 }))).toBe(true);
    expect(isFreePlan(plan({ price: 0 }))).toBe(true);
    expect(isFreePlan(plan({}))).toBe(false);
  });

  it('orders active plans by the service order, then price', () => {
    const list = orderedPlans([
      plan({ slug: 'b', sortOrder: 2, price: 9 }),
      plan({ slug: 'a', sortOrder: 2, price: 5 }),
      plan({ slug: 'off', isActive: false, sortOrder: 0 }),
      plan({ slug: 'free', sortOrder: 1, price: 0 }),
    ]);
    expect(list.map((p) => p.slug)).toEqual(['free', 'a', 'b']);
  });
});

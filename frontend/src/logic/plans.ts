// How a plan of the service reads: its price in the service's currency, its speeds in the service's unit, and
// its description in the user's language where the catalogue has one.
import type { Plan } from '../bridge/records';

// The service states speeds ("totalBandwidth", "perConnectionBandwidth") in megabits per second and the monthly
// traffic in bytes; the catalogue's "plans.units.megabitsPerSecond" writes the unit in each language.

// The price's currency as the plan states it (ISO 4217 in "features.currency"), else none.
export function planCurrency(plan: Pick<Plan, 'features'>): string | undefined {
  const features = plan.features;
  if (!features || typeof features !== 'object') return undefined;
  const currency = (features as Record<string, unknown>).currency;
  return typeof currency === 'string' && /^[A-Za-z]{3}$/.test(currency) ? currency.toUpperCase() : undefined;
}

export function isFreePlan(plan: Pick<Plan, 'slug' | 'price'>): boolean {
  return plan.slug.toLowerCase() === 'free' || !(plan.price > 0);
}

// "4,99 €" in German, "€4.99" in English; the bare number when the plan names no currency.
export function formatPlanPrice(plan: Pick<Plan, 'price' | 'features'>, locale: string): string {
  const currency = planCurrency(plan);
  if (!currency) return plan.price.toLocaleString(locale, { maximumFractionDigits: 2 });
  try {
    return new Intl.NumberFormat(locale, { style: 'currency', currency }).format(plan.price);
  } catch {
    return `${plan.price.toLocaleString(locale, { maximumFractionDigits: 2 })} ${currency}`;
  }
}

// The plan's description in the user's language: the catalogue's text for the slug, else the service's own.
export function planDescriptionKey(plan: Pick<Plan, 'slug'>): string {
  return `plans.descriptions.${plan.slug.toLowerCase()}`;
}

// Active plans by the service's order, then by price.
export function orderedPlans(plans: Plan[]): Plan[] {
  return plans.filter((p) => p.isActive !== false).sort((a, b) => a.sortOrder - b.sortOrder || a.price - b.price);
}

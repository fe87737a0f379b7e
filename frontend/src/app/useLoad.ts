import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { errorText } from '../bridge/client';

export interface Loaded<T> {
  data: T | undefined;
  error: string | null;
  loading: boolean;
  reload(): void;
}

// Runs `load` when mounted and on reload; an answer that arrives after a newer request is dropped.
export function useLoad<T>(load: () => Promise<T>, deps: unknown[] = []): Loaded<T> {
  const [data, setData] = useState<T | undefined>(undefined);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const sequence = useRef(0);
  const reload = useCallback(() => {
    const mine = ++sequence.current;
    setLoading(true);
    load().then(
      (value) => {
        if (mine !== sequence.current) return;
        setData(value);
        setError(null);
        setLoading(false);
      },
      (e) => {
        if (mine !== sequence.current) return;
        setError(errorText(e));
        setLoading(false);
      },
    );
  }, deps);
  useEffect(() => {
    reload();
    return () => {
      sequence.current++;
    };
  }, [reload]);
  return { data, error, loading, reload };
}

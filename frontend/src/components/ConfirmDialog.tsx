import { useT } from '../app/context';
import { Modal } from './ui';

export interface ConfirmRequest {
  message: string;
  title?: string;
  details?: string;
  confirmLabel?: string;
  danger?: boolean;
  resolve(answer: boolean): void;
}

export function ConfirmDialog({ request, onDone }: { request: ConfirmRequest; onDone(answer: boolean): void }) {
  const t = useT();
  return (
    <Modal
      title={request.title ?? t('common.confirm.title')}
      onClose={() => onDone(false)}
      testId="confirm-dialog"
      footer={
        <>
          <button type="button" class="btn btn-ghost" data-testid="confirm-cancel" onClick={() => onDone(false)}>
            {t('common.cancel')}
          </button>
          <button
            type="button"
            class={request.danger ? 'btn btn-danger' : 'btn btn-primary'}
            data-testid="confirm-ok"
            autoFocus
            onClick={() => onDone(true)}
          >
            {request.confirmLabel ?? t('common.confirm.ok')}
          </button>
        </>
      }
    >
      <p class="confirm-message" data-testid="confirm-message">{request.message}</p>
      {request.details && <pre class="confirm-details">{request.details}</pre>}
    </Modal>
  );
}

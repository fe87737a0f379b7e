import logo from '../assets/tarnwick.svg';

export function LoadingScreen({ label }: { label: string }) {
  return (
    <div class="fullscreen-center" data-testid="loading-screen">
      <div class="loading">
        <img class="loading-logo" src={logo} alt="" width={72} height={72} />
        <div class="loading-bar">
          <span />
        </div>
        <p class="muted">{label}</p>
      </div>
    </div>
  );
}

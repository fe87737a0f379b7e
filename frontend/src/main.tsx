import { render } from 'preact';

render(<div>Tarnwick</div>, document.getElementById('root')!);

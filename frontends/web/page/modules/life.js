// Where the program is in its life, as the page's parts read it: loading, notice (ready, the
// notice over the picture asking for a key), running, ended; its module once loaded; and
// whether the player's first gesture, which lets the sound start, has come. Only
// program.js changes it.
export const life = { state: 'loading', module: null, gesture: false };

export const running = () => life.state === 'running';

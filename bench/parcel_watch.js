// @parcel/watcher as a command-line watcher for the benchmark: one line per event, "TYPE PATH".
// Its own inotify back end: left to choose, it hands the work to a watchman server when one can
// be started, and would then be measured without that server's cost.
const watcher = require('@parcel/watcher');

const root = process.argv[2];
watcher
  .subscribe(
    root,
    (error, events) => {
      if (error) process.stdout.write(`ERROR ${error.message}\n`);
      let text = '';
      for (const event of events || []) text += `${event.type} ${event.path}\n`;
      process.stdout.write(text);
    },
    { backend: 'inotify' },
  )
  .then(() => process.stderr.write('ready\n'));

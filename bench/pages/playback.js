// The "playback" benchmark's page: plays benchPlaybackClip in a muted <video> from its start to its
// end in real time, played again on each 'ended' until at least benchPlaybackSeconds of media have
// played (a clip of 5 s or more plays once), and reports at the last 'ended' (bench/pages/common.js):
// - total, dropped: getVideoPlaybackQuality()'s totalVideoFrames and droppedVideoFrames;
// - wall: from the first 'playing' to the last 'ended', in ms; played: the sum over the plays of each
//   one's time from its 'playing' to its 'ended' (the replays' seeks left out), in ms; media: the
//   clip's duration times the plays, in ms; plays;
// - waiting: the 'waiting' events (the position stalled for want of data);
// - presented: the frames requestVideoFrameCallback saw, only where the engine offers it.
(function () {
    var video = document.createElement('video');
    video.muted = true;
    video.preload = 'auto';
    video.style.width = '1280px';
    video.style.height = '720px';
    var plays = 0, needed = 0, started = -1, playStart = -1, played = 0, waiting = 0, presented = 0;
    var callbacks = typeof video.requestVideoFrameCallback === 'function';
    function onFrame() {
        ++presented;
        video.requestVideoFrameCallback(onFrame);
    }
    function fail(text) {
        console.log('bench-error ' + text);
    }
    video.addEventListener('error', function () {
        fail('the clip ' + benchPlaybackClip + ' did not play (error code ' + (video.error ? video.error.code : '?') + ')');
    });
    video.addEventListener('waiting', function () { ++waiting; });
    video.addEventListener('playing', function () {
        // A play's own 'playing' comes once; a stall within it fires 'waiting' and 'playing' again.
        if (playStart < 0)
            playStart = benchNow();
        if (started < 0)
            started = playStart;
    });
    video.addEventListener('loadedmetadata', function () {
        if (!(video.duration > 0) || !isFinite(video.duration)) {
            fail('the clip ' + benchPlaybackClip + ' has no duration');
            return;
        }
        needed = video.duration >= 5 ? 1 : Math.ceil(benchPlaybackSeconds / video.duration);
        if (callbacks)
            video.requestVideoFrameCallback(onFrame);
        ++plays;
        video.play().catch(function (e) { fail('play() was refused: ' + e); });
    });
    video.addEventListener('ended', function () {
        if (playStart >= 0)
            played += benchNow() - playStart;
        playStart = -1;
        if (plays < needed) {
            ++plays;
            video.currentTime = 0;
            video.play().catch(function (e) { fail('play() was refused: ' + e); });
            return;
        }
        var wall = benchNow() - started;
        var quality = video.getVideoPlaybackQuality();
        benchReport('total', quality.totalVideoFrames);
        benchReport('dropped', quality.droppedVideoFrames);
        benchReport('wall', wall);
        benchReport('played', played);
        benchReport('media', video.duration * plays * 1000);
        benchReport('plays', plays);
        benchReport('waiting', waiting);
        if (callbacks)
            benchReport('presented', presented);
        benchDone();
    });
    document.body.appendChild(video);
    video.src = benchPlaybackClip;
})();

// The audio worklet: plays the core's samples as they arrive from the page,
// mono, and keeps at most a few frames queued so that sound stays in step.
const MAX_QUEUED = 48000 / 10;

class TovrelSpeaker extends AudioWorkletProcessor {
    constructor() {
        super();
        this.queue = [];
        this.offset = 0;
        this.queued = 0;
        this.received = 0;
        this.port.onmessage = (event) => {
            const samples = event.data;
            this.received += samples.length;
            this.queue.push(samples);
            this.queued += samples.length;
            while (this.queued - this.offset > MAX_QUEUED && this.queue.length > 1) {
                this.queued -= this.queue.shift().length;
                this.offset = 0;
            }
            this.port.postMessage({ received: this.received });
        };
    }

    process(_inputs, outputs) {
        const out = outputs[0][0];
        for (let i = 0; i < out.length; ++i) {
            const head = this.queue[0];
            if (!head) {
                out[i] = 0;
                continue;
            }
            out[i] = head[this.offset++];
            if (this.offset >= head.length) {
                this.queue.shift();
                this.queued -= head.length;
                this.offset = 0;
            }
        }
        for (let channel = 1; channel < outputs[0].length; ++channel) outputs[0][channel].set(out);
        return true;
    }
}

registerProcessor("tovrel-speaker", TovrelSpeaker);
